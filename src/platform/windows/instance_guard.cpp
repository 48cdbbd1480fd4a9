// Single instance on Windows: the named mutex "BRYNDEL-X", held until the
// process ends (the system releases it then).
#include "platform/instance_guard.h"

#include "foundation/console.h"

#include <windows.h>

#include <cstdlib>

namespace cs {

std::string login_name() {
  for (const char* name : {"LOGNAME", "USER", "LNAME", "USERNAME"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return v;
  }
  return "user";
}

InstanceGuard prevent_multiple_instances2(const std::string&) {
  InstanceGuard guard;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"BRYNDEL-X");
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    say("程序已在运行，禁止重复启动！");
    std::exit(1);
  }
  guard.handle = reinterpret_cast<std::intptr_t>(mutex);
  return guard;
}

void cleanup(const InstanceGuard&) {}

}  // namespace cs
