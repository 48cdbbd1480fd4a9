// One running copy on Windows: a named mutex held for the life of the process.
#include "platform/instance_guard.h"

#include "foundation/console.h"
#include "platform/windows/host_windows.h"
#include "platform/windows/win_text.h"

#include <windows.h>

#include <cstdlib>

namespace cs::platform {

bool check_single_instance(const std::wstring& name, std::intptr_t* handle) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  const DWORD last = GetLastError();
  if (handle != nullptr) *handle = reinterpret_cast<std::intptr_t>(mutex);
  return last != ERROR_ALREADY_EXISTS;
}

std::string login_name() {
  wchar_t name[256] = {};
  DWORD size = 256;
  if (GetUserNameW(name, &size) && size > 1) return wide_to_utf8(std::wstring_view(name, size - 1));
  const char* v = std::getenv("USERNAME");
  return v != nullptr ? v : "";
}

InstanceGuard prevent_multiple_instances2(const std::string&) {
  InstanceGuard guard;
  if (!check_single_instance(kInstanceMutexName, &guard.handle)) {
    say("程序已在运行，禁止重复启动！");
    open_url_in_browser(kLocalAddress);
    std::exit(1);
  }
  return guard;
}

void cleanup(const InstanceGuard& guard) {
  // The system releases the mutex when the process ends; closing it earlier
  // would let a second copy start while this one still shuts the screen down.
  (void)guard;
}

}  // namespace cs::platform
