#include "power/linux/power_client.h"

#include "platform/privileges.h"
#include "power/power_request.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace cs::power {
namespace {

struct Socket {
  int fd;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("casescreen-power: " + what);
}

}  // namespace

void send_power_request(const std::filesystem::path& socket, PowerMode mode, ModelType model,
                        std::chrono::milliseconds timeout) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket.string();
  if (path.size() >= sizeof address.sun_path) fail("socket path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  Socket s{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (s.fd < 0) fail(std::string("socket: ") + std::strerror(errno));
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    fail("cannot connect to " + path + ": " + std::strerror(errno));
  }
  const std::string request = power_request_line(mode, model);
  if (::send(s.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    fail(std::string("cannot send the request: ") + std::strerror(errno));
  }
  std::string answer;
  char buffer[256];
  while (answer.find('\n') == std::string::npos && answer.size() < 1024) {
    const ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(std::string("no answer: ") + std::strerror(errno));
    if (n == 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t end = answer.find('\n');
  if (end == std::string::npos) fail("no answer");
  answer.resize(end);
  if (answer == "ok") return;
  if (answer.rfind("error ", 0) == 0) fail(answer.substr(6));
  fail("unexpected answer");
}

std::unique_ptr<PowerProfiles> open_power_profiles(const std::filesystem::path& resource_dir,
                                                   const std::filesystem::path& helper_socket) {
  std::error_code ec;
  if (!platform::may_gain_privileges() && std::filesystem::is_socket(helper_socket, ec)) {
    return std::make_unique<PowerProfiles>(
        [helper_socket](PowerMode mode, ModelType model) { send_power_request(helper_socket, mode, model); });
  }
  return std::make_unique<PowerProfiles>(resource_dir);
}

}  // namespace cs::power
