#include "web/host_names.h"

#include "foundation/text_trim.h"
#include "platform/os_counters.h"
#include "platform/sockets.h"

namespace cs::web {

namespace {

constexpr std::chrono::seconds kRefreshEvery{5};

bool loopback(const std::string& host) {
  if (host == "localhost" || host == "::1" || host.ends_with(".localhost")) return true;
  return host.starts_with("127.") && platform::ipv4_socket_address(host, 0).has_value();
}

}  // namespace

std::string host_of(std::string_view header) {
  std::string host;
  if (!header.empty() && header.front() == '[') {
    const std::size_t close = header.find(']');
    host = std::string(header.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  } else {
    const std::size_t colon = header.find(':');
    host = std::string(header.substr(0, colon));
  }
  host = lower_ascii(trim_blanks(host));
  if (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

bool owner_lists_host(const Json& config, const std::string& host) {
  if (host.empty() || !config.is_object()) return false;
  auto setup = config.find("setup");
  if (setup == config.end() || !setup->is_object()) return false;
  auto names = setup->find(kHostNamesKey);
  if (names == setup->end() || !names->is_array()) return false;
  for (const Json& name : *names) {
    if (name.is_string() && host_of(name.get_ref<const std::string&>()) == host) return true;
  }
  return false;
}

bool MachineNames::accepts(const std::string& host) {
  if (host.empty()) return false;
  if (loopback(host)) return true;
  std::lock_guard lock(mutex_);
  if (names_.count(host)) return true;
  const auto now = std::chrono::steady_clock::now();
  if (read_once_ && now - refreshed_ < kRefreshEvery) return false;
  refreshed_ = now;
  read_once_ = true;
  refresh();
  return names_.count(host) > 0;
}

void MachineNames::refresh() {
  std::set<std::string> names;
  try {
    for (const auto& [interface_name, addresses] : platform::read_net_if_addrs()) {
      for (const platform::NetAddress& a : addresses) {
        std::string text = lower_ascii(a.address);
        text = text.substr(0, text.find('%'));  // an IPv6 address's zone
        if (!text.empty()) names.insert(text);
      }
    }
  } catch (const std::exception&) {
    // Without the interfaces only loopback and the names answer.
  }
  const std::string name = host_of(platform::this_host_name());
  if (!name.empty()) {
    names.insert(name);
    names.insert(name + ".local");
  }
  names_ = std::move(names);
}

}  // namespace cs::web
