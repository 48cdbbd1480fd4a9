// Start-up on Windows: single instance, elevation, the log file, the tray and
// power-event threads. The stop request comes from the tray or a console
// interrupt; there is no lock file, no fonts copy and no ownership change.
#include "platform/host_startup.h"
#include "platform/host_system.h"

#include "foundation/console.h"
#include "foundation/run_flag.h"
#include "platform/windows/host_windows.h"
#include "platform/windows/win_text.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace cs::platform {

namespace fs = std::filesystem;

namespace {

// The console interrupt handler is called by the system on a thread of its
// own and takes no context. It reaches the stop request through an event named
// after the process, which a thread of start-up waits for.
std::wstring console_stop_event_name() {
  return L"Local\\casescreen-console-stop-" + std::to_wstring(GetCurrentProcessId());
}

BOOL WINAPI on_console_interrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (HANDLE stop = OpenEventW(EVENT_MODIFY_STATE, FALSE, console_stop_event_name().c_str())) {
    SetEvent(stop);
    CloseHandle(stop);
  }
  // A closing console ends the process when the handler returns; give the
  // display loop its usual time to switch the screen off.
  if (event == CTRL_CLOSE_EVENT) Sleep(4000);
  return TRUE;
}

}  // namespace

fs::path executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return fs::path(std::wstring(buffer.data(), n));
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

DefaultDirs default_directories(const fs::path& cwd) {
  const fs::path exe = executable_path();
  const fs::path dir = exe.empty() ? cwd : exe.parent_path();
  return {dir, dir};
}

HostSession start_host(const HostDirs& dirs, HostFlags flags) {
  SetConsoleOutputCP(CP_UTF8);
  say("当前是windows系统");
  HostSession session;
  session.guard = prevent_multiple_instances2(login_name());
  relaunch_elevated_if_needed();

  std::error_code ec;
  fs::create_directories(dirs.data / "logs", ec);
  fs::create_directories(dirs.pictures, ec);

  if (HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, console_stop_event_name().c_str())) {
    std::atomic<bool>& is_running = flags.is_running;
    start_detached("console_stop", std::thread([stop, &is_running] {
      if (WaitForSingleObject(stop, INFINITE) != WAIT_OBJECT_0) return;
      say("主线程错误");
      clear_run_flag(is_running);
    }));
    SetConsoleCtrlHandler(on_console_interrupt, TRUE);
  }

  TrayContext tray{flags.is_running, dirs.resources / "static" / "images"};
  start_detached("tray", std::thread([tray] { setup_tray_icon(tray); }));
  std::atomic<bool>& power = flags.power;
  start_detached("power_events", std::thread([&power] { power_event_listener(power); }));
  return session;
}

const char* default_config_file_name() { return "Deriziz3_win.json"; }

HostSystem this_host_system() { return HostSystem::windows_host; }

bool give_to_invoking_user(const std::vector<fs::path>&) { return true; }

void start_detached(const char*, std::thread thread) { thread.detach(); }


void finish_host(const HostSession& session) { cleanup(session.guard); }

}  // namespace cs::platform
