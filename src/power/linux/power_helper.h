#pragma once
// The power helper: a small root program, started on demand through a socket,
// that applies the power limits a confined service asks for. One request per
// connection (see power/power_request.h), answered with one line: "ok" or
// "error <reason>".
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <vector>

namespace cs::power {

struct PowerHelperRules {
  std::filesystem::path resource_dir;  // where libryzenadj.so is loaded from
  std::vector<uid_t> allowed_users;    // the peers served; any other is refused
  std::chrono::milliseconds idle{std::chrono::seconds(30)};          // no connection for this long: done
  std::chrono::milliseconds request_time{std::chrono::seconds(2)};   // a client's time to send its line
};

// Serves the connections of the listening socket one after another and
// returns once none came for the idle time. The library is loaded at the
// first request that is accepted.
void serve_power_requests(int listen_fd, const PowerHelperRules& rules);

}  // namespace cs::power
