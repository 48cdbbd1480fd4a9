#pragma once
// The names under which a browser may reach the admin. A page that another
// site's name points at this machine (DNS rebinding) carries that name in its
// Host header; only this machine's own names and addresses are served.
#include "foundation/json.h"

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace cs::web {

// `setup`'s list of further names the owner reaches the machine by (a DNS
// alias, a reverse proxy's name).
inline constexpr const char* kHostNamesKey = "host_names";

// The host part of a Host header, lower-case, without the port, the brackets
// of an IPv6 address and a final dot: "Example.LAN.:5123" -> "example.lan".
std::string host_of(std::string_view host_header);

// true when host (as host_of gives it) is one of the names config's `setup` lists.
bool owner_lists_host(const Json& config, const std::string& host);

// This machine's names: loopback addresses and "localhost", every address of
// its interfaces, its host name (alone and with ".local"). The interfaces are
// read again, at most every few seconds, when a name is not among them.
class MachineNames {
 public:
  // true when host (as host_of gives it) names this machine.
  bool accepts(const std::string& host);

 private:
  void refresh();

  std::mutex mutex_;
  std::set<std::string> names_;
  std::chrono::steady_clock::time_point refreshed_{};
  bool read_once_ = false;
};

}  // namespace cs::web
