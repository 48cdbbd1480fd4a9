#include "support/raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace cs::test {

RawConnection::RawConnection(int port, const std::string& source_ip) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source_ip.c_str(), &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    ::close(fd_);
    throw std::runtime_error("connection to the server failed");
  }
}

RawConnection::~RawConnection() { ::close(fd_); }

bool RawConnection::send(std::string_view bytes) {
  if (closed_by_server()) return false;
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

RawResponse RawConnection::read_response(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::string data;
  RawResponse r;
  while (true) {
    std::size_t head_end = data.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      r.head = data.substr(0, head_end + 2);
      std::size_t length = 0;
      for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
        std::size_t at = r.head.find(name);
        if (at != std::string::npos) length = std::strtoull(r.head.c_str() + at + 17, nullptr, 10);
      }
      if (data.size() >= head_end + 4 + length) {
        r.body = data.substr(head_end + 4, length);
        r.status = std::atoi(r.head.c_str() + 9);
        return r;
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return r;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return r;
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      return r;
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
}

RawResponse RawConnection::read_head_only_response(std::chrono::milliseconds timeout) {
  using namespace std::chrono_literals;
  auto end = std::chrono::steady_clock::now() + timeout;
  std::string data;
  RawResponse r;
  bool head_seen = false;
  while (!closed_) {
    const std::size_t head_end = data.find("\r\n\r\n");
    if (!head_seen && head_end != std::string::npos) {
      head_seen = true;
      r.head = data.substr(0, head_end + 2);
      r.status = std::atoi(r.head.c_str() + 9);
      end = std::min(end, std::chrono::steady_clock::now() + 300ms);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      break;
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  if (head_seen) r.body = data.substr(r.head.size() + 2);
  return r;
}

bool RawConnection::closed_by_server() {
  if (closed_) return true;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
  }
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) closed_ = true;
  return closed_;
}

}  // namespace cs::test
