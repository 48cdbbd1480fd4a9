#pragma once
// Deadlines for open connections. Each connection has a time by which it must
// have delivered what the server waits for (a request head, a body); a byte now
// and then does not move it. A connection past its deadline is shut down, which
// wakes its thread and makes the server close it.
//
// When more connections are open than the crowding mark, each new one shuts
// down the connection that has waited longest for a request head. Clients that
// hold places by trickling heads, from as many addresses as they like, then
// make room for whoever comes next instead of keeping them out until their
// deadlines pass; a client that sends its head at once is never the one cut.
#include "platform/sockets.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace cs::web {

class ConnectionWatch {
 public:
  using Clock = std::chrono::steady_clock;
  using Socket = platform::SocketHandle;

  // crowded_at: the number of open connections above which a new one makes room.
  explicit ConnectionWatch(std::size_t crowded_at = SIZE_MAX);
  ~ConnectionWatch();
  ConnectionWatch(const ConnectionWatch&) = delete;
  ConnectionWatch& operator=(const ConnectionWatch&) = delete;

  // key identifies the connection; fd stays open until closed(key) returns. A
  // new connection waits for its first request head, due by deadline.
  void opened(const void* key, Socket fd, Clock::time_point deadline);
  // A new deadline, or none while the server itself is busy with the request.
  void set_deadline(const void* key, std::optional<Clock::time_point> deadline);
  // The connection waits for its next request head, due by deadline.
  void await_head(const void* key, Clock::time_point deadline);
  void closed(const void* key);

 private:
  struct Entry {
    Socket fd{};
    std::optional<Clock::time_point> deadline;
    std::optional<Clock::time_point> waiting_since;  // set while a request head is awaited
  };
  void run();
  void make_room(const void* newcomer);  // under mutex_

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::unordered_map<const void*, Entry> connections_;
  const std::size_t crowded_at_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace cs::web
