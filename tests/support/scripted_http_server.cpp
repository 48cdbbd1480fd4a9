#include "support/scripted_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace cs::test {
namespace {

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

ScriptedResponse answer(int status, std::string body, std::chrono::milliseconds delay) {
  ScriptedResponse r;
  r.status = status;
  r.body = std::move(body);
  r.delay = delay;
  return r;
}

ScriptedResponse never_answer() {
  ScriptedResponse r;
  r.never_answer = true;
  return r;
}

ScriptedResponse redirect(int status, const std::string& location) {
  ScriptedResponse r;
  r.status = status;
  r.headers.emplace_back("Location", location);
  return r;
}

ScriptedHttpServer::ScriptedHttpServer(const std::string& address) : address_(address) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = 0;
  if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) throw std::runtime_error("bad address " + address);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) throw std::runtime_error("bind failed");
  if (::listen(listen_fd_, 64) != 0) throw std::runtime_error("listen failed");
  socklen_t len = sizeof sa;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  {
    std::lock_guard lock(m_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  char b = 1;
  (void)!::write(wake_pipe_[1], &b, 1);
  acceptor_.join();
  std::vector<std::thread> conns;
  {
    std::lock_guard lock(m_);
    conns.swap(connections_);
  }
  for (auto& t : conns) t.join();
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

std::string ScriptedHttpServer::base_url() const { return "http://" + address_ + ":" + std::to_string(port_); }

void ScriptedHttpServer::route(const std::string& target, ScriptedResponse response) {
  std::lock_guard lock(m_);
  routes_[target] = std::move(response);
}

std::vector<RecordedRequest> ScriptedHttpServer::requests() const {
  std::lock_guard lock(m_);
  return requests_;
}

std::size_t ScriptedHttpServer::request_count(const std::string& target) const {
  std::lock_guard lock(m_);
  return std::count_if(requests_.begin(), requests_.end(), [&](const auto& r) { return r.target == target; });
}

std::size_t ScriptedHttpServer::max_in_flight() const {
  std::lock_guard lock(m_);
  return max_in_flight_;
}

void ScriptedHttpServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(m_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void ScriptedHttpServer::serve(int fd) {
  auto stopped = [this] {
    std::lock_guard lock(m_);
    return stopping_;
  };
  // Read the request head.
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, 100);
    if (stopped()) {
      ::close(fd);
      return;
    }
    if (r <= 0) continue;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      ::close(fd);
      return;
    }
    head.append(buf, static_cast<std::size_t>(n));
  }

  RecordedRequest req;
  req.arrived = std::chrono::steady_clock::now();
  std::size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const auto sp1 = request_line.find(' ');
  const auto sp2 = request_line.find(' ', sp1 + 1);
  req.method = request_line.substr(0, sp1);
  req.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  for (std::size_t pos = line_end + 2; pos < head.size();) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos || end == pos) break;
    const std::string line = head.substr(pos, end - pos);
    const auto colon = line.find(':');
    if (colon != std::string::npos) req.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
    pos = end + 2;
  }

  ScriptedResponse resp;
  {
    std::unique_lock lock(m_);
    requests_.push_back(req);
    ++in_flight_;
    max_in_flight_ = std::max(max_in_flight_, in_flight_);
    auto it = routes_.find(req.target);
    if (it != routes_.end()) {
      resp = it->second;
    } else {
      resp.status = 404;
      resp.body = R"({"message":"not found"})";
    }
    if (resp.never_answer) {
      stop_cv_.wait(lock, [&] { return stopping_; });
    } else if (resp.delay.count() > 0) {
      stop_cv_.wait_for(lock, resp.delay, [&] { return stopping_; });
    }
  }

  std::string out = "HTTP/1.1 " + std::to_string(resp.status) + " " + reason_phrase(resp.status) + "\r\n";
  out += "Content-Type: application/json\r\n";
  out += "Content-Length: " + std::to_string(resp.body.size()) + "\r\n";
  out += "Connection: close\r\n";
  for (const auto& [k, v] : resp.headers) out += k + ": " + v + "\r\n";
  out += "\r\n";
  out += resp.body;
  std::size_t sent = 0;
  while (sent < out.size() && !stopped()) {
    ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  {
    std::lock_guard lock(m_);
    --in_flight_;
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

int closed_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(fd);
  return ntohs(sa.sin_port);
}

}  // namespace cs::test
