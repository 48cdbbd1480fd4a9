// casescreen-power: applies the AMD power limits for the confined service.
// Started by systemd when the service connects to its socket (the listening
// socket is passed as the first descriptor), it serves requests of one form
// only, "apply <mode> <model>", from root and the service's user, through
// RyzenAdj's library in the resource directory, and exits after a short idle
// time.
//
//   casescreen-power RESOURCE_DIRECTORY [USER [IDLE_SECONDS]]
//     USER: the service's user, allowed besides root (default casescreen)
#include "power/linux/power_helper.h"

#include <pwd.h>
#include <systemd/sd-daemon.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "casescreen-power: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: casescreen-power RESOURCE_DIRECTORY [USER [IDLE_SECONDS]]\n");
    return 2;
  }
  cs::power::PowerHelperRules rules;
  rules.resource_dir = argv[1];
  rules.allowed_users.push_back(0);
  const std::string user = argc >= 3 ? argv[2] : "casescreen";
  if (const passwd* entry = ::getpwnam(user.c_str())) rules.allowed_users.push_back(entry->pw_uid);
  if (argc == 4) {
    char* end = nullptr;
    const long seconds = std::strtol(argv[3], &end, 10);
    if (end == argv[3] || *end != '\0' || seconds < 1 || seconds > 3600) return fail("IDLE_SECONDS: 1 to 3600");
    rules.idle = std::chrono::seconds(seconds);
  }
  const int passed = ::sd_listen_fds(1);
  if (passed != 1) return fail("expects one listening socket from systemd (LISTEN_FDS), got " + std::to_string(passed));
  cs::power::serve_power_requests(SD_LISTEN_FDS_START, rules);
  return 0;
}
