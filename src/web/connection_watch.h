#pragma once
// Deadlines for open connections. Each connection has a time by which it must
// have delivered what the server waits for (a request head, a body); a byte now
// and then does not move it. A connection past its deadline is shut down, which
// wakes its thread and makes the server close it.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace cs::web {

class ConnectionWatch {
 public:
  using Clock = std::chrono::steady_clock;
#ifdef _WIN32
  using Socket = std::uintptr_t;
#else
  using Socket = int;
#endif

  ConnectionWatch();
  ~ConnectionWatch();
  ConnectionWatch(const ConnectionWatch&) = delete;
  ConnectionWatch& operator=(const ConnectionWatch&) = delete;

  // key identifies the connection; fd stays open until closed(key) returns.
  void opened(const void* key, Socket fd, Clock::time_point deadline);
  // A new deadline, or none while the server itself is busy with the request.
  void set_deadline(const void* key, std::optional<Clock::time_point> deadline);
  void closed(const void* key);

  // Connections shut down for running out of time so far.
  std::size_t cut_count() const;

 private:
  struct Entry {
    Socket fd{};
    std::optional<Clock::time_point> deadline;
  };
  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::unordered_map<const void*, Entry> connections_;
  std::size_t cut_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace cs::web
