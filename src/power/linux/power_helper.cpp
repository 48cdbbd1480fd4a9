#include "power/linux/power_helper.h"

#include "foundation/console.h"
#include "power/power_profiles.h"
#include "power/power_request.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace cs::power {
namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
  int fd;
  ~Connection() { ::close(fd); }
};

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}

// The request line without its line feed, or the reason there is none.
std::variant<std::string, RefusedRequest> read_request(int fd, std::chrono::milliseconds request_time) {
  const auto deadline = Clock::now() + request_time;
  std::string got;
  char buffer[kMaxRequestBytes + 1];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return RefusedRequest{"no request in time"};
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return RefusedRequest{"no request"};
    got.append(buffer, static_cast<std::size_t>(n));
    const std::size_t end = got.find('\n');
    if (end != std::string::npos) {
      if (end + 1 != got.size()) return RefusedRequest{"one request per connection"};
      got.pop_back();
      return got;
    }
    if (got.size() >= kMaxRequestBytes) return RefusedRequest{"request too long"};
  }
}

bool peer_allowed(int fd, const std::vector<uid_t>& allowed) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return std::find(allowed.begin(), allowed.end(), peer.uid) != allowed.end();
}

std::string answer_request(int fd, const PowerHelperRules& rules, std::unique_ptr<PowerProfiles>& profiles) {
  if (!peer_allowed(fd, rules.allowed_users)) return "error not allowed";
  auto line = read_request(fd, rules.request_time);
  if (auto* refused = std::get_if<RefusedRequest>(&line)) return "error " + refused->reason;
  auto request = parse_power_request(std::get<std::string>(line));
  if (auto* refused = std::get_if<RefusedRequest>(&request)) return "error " + refused->reason;
  const PowerRequest& wanted = std::get<PowerRequest>(request);
  if (!profiles) profiles = std::make_unique<PowerProfiles>(rules.resource_dir);
  if (!profiles->ready()) return "error RyzenAdj is not ready";
  try {
    const std::string failure = profiles->apply_limits(wanted.mode, wanted.model);
    return failure.empty() ? "ok" : "error " + failure;
  } catch (const std::exception& e) {
    return std::string("error ") + e.what();
  }
}

}  // namespace

void serve_power_requests(int listen_fd, const PowerHelperRules& rules) {
  std::unique_ptr<PowerProfiles> profiles;
  for (;;) {
    pollfd p{listen_fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(rules.idle.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // A client that went away is no reason to stop; anything else ends this
      // run, and systemd starts the helper again for the next connection.
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      say(std::string("casescreen-power: accept: ") + std::strerror(errno));
      return;
    }
    Connection connection{fd};
    const std::string answer = answer_request(fd, rules, profiles) + "\n";
    if (answer != "ok\n") say("casescreen-power: " + answer.substr(0, answer.size() - 1));
    ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  }
}

}  // namespace cs::power
