#pragma once
// A small HTTP/1.1 server on a loopback address for tests: each request target
// is answered as scripted (status, body, delay, or never), every request is
// recorded with its headers and arrival time. Each connection is served on a
// thread of its own and closed after one answer.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cs::test {

struct ScriptedResponse {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};  // wait before answering
  bool never_answer = false;           // hold the connection open until the server stops
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers, e.g. Location
};

// Scripted answers: a status with a body (after an optional delay), a connection
// that never gets an answer, a redirect.
ScriptedResponse answer(int status, std::string body, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
ScriptedResponse never_answer();
ScriptedResponse redirect(int status, const std::string& location);

struct RecordedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::chrono::steady_clock::time_point arrived;
};

class ScriptedHttpServer {
 public:
  explicit ScriptedHttpServer(const std::string& address = "127.0.0.1");
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const;  // "http://<address>:<port>"
  std::string url(const std::string& target) const { return base_url() + target; }

  // Answer for an exact request target; unknown targets get 404.
  void route(const std::string& target, ScriptedResponse response);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count(const std::string& target) const;
  std::size_t max_in_flight() const;

 private:
  void accept_loop();
  void serve(int fd);

  std::string address_;
  int port_ = 0;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::thread acceptor_;

  mutable std::mutex m_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::map<std::string, ScriptedResponse> routes_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> connections_;
  std::size_t in_flight_ = 0;
  std::size_t max_in_flight_ = 0;
};

// A loopback port on which nothing listens (connections are refused).
int closed_loopback_port();

}  // namespace cs::test
