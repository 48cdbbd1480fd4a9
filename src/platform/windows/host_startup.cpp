// Windows start-up: to be completed by the Windows host work (elevation, the
// tray thread, the power-event thread, opening the browser on a second start).
#include "platform/host_startup.h"

#include "foundation/console.h"
#include "platform/error_log.h"

#include <windows.h>

#include <system_error>

namespace cs {

namespace fs = std::filesystem;

fs::path executable_path() {
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  return fs::path(buffer);
}

HostSession start_host(const HostDirs& dirs, HostFlags) {
  HostSession session;
  say("当前是windows系统");
  session.guard = prevent_multiple_instances2(login_name());
  std::error_code ec;
  fs::create_directories(dirs.data / "logs", ec);
  fs::create_directories(dirs.pictures, ec);
  open_error_log(dirs.data);
  return session;
}

const char* default_config_file_name() { return "Deriziz3_win.json"; }

bool give_to_invoking_user(const std::vector<fs::path>&) { return true; }

void start_detached(const char*, std::thread thread) { thread.detach(); }

void finish_host(const HostSession&) {}

}  // namespace cs
