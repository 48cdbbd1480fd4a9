#include "support/notify_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace cs::test {

NotifySocket::NotifySocket() {
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("no unix datagram socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string where = path().string();
  if (where.size() >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long: " + where);
  std::memcpy(address.sun_path, where.c_str(), where.size() + 1);
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    throw std::runtime_error("cannot bind " + where + ": " + std::strerror(errno));
  }
}

NotifySocket::~NotifySocket() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<NotifyMessage> NotifySocket::receive(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  char buffer[4096];
  const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
  if (n < 0) return std::nullopt;
  NotifyMessage m{std::string(buffer, static_cast<std::size_t>(n)), std::chrono::steady_clock::now()};
  // sd_notify may end a message with a newline.
  while (!m.text.empty() && m.text.back() == '\n') m.text.pop_back();
  seen_.push_back(m);
  return m;
}

NotifyMessage NotifySocket::wait_for(const std::string& text, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    std::optional<NotifyMessage> m = receive(left);
    if (m && m->text == text) return *m;
  }
  std::string got;
  for (const NotifyMessage& m : seen_) got += " [" + m.text + "]";
  throw std::runtime_error("no " + text + " within the time; received:" + got);
}

std::vector<NotifyMessage> NotifySocket::collect(std::chrono::milliseconds duration) {
  std::vector<NotifyMessage> out;
  const auto until = std::chrono::steady_clock::now() + duration;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (std::optional<NotifyMessage> m = receive(left)) out.push_back(*m);
  }
  return out;
}

std::vector<std::chrono::steady_clock::time_point> times_of(const std::vector<NotifyMessage>& messages,
                                                            const std::string& text) {
  std::vector<std::chrono::steady_clock::time_point> out;
  for (const NotifyMessage& m : messages) {
    if (m.text == text) out.push_back(m.received);
  }
  return out;
}

}  // namespace cs::test
