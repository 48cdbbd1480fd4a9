#include "web/connection_watch.h"

namespace cs::web {

ConnectionWatch::ConnectionWatch(std::size_t crowded_at) : crowded_at_(crowded_at), thread_([this] { run(); }) {}

ConnectionWatch::~ConnectionWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ConnectionWatch::opened(const void* key, Socket fd, Clock::time_point deadline) {
  {
    std::lock_guard lock(mutex_);
    connections_[key] = Entry{fd, deadline, Clock::now()};
    if (connections_.size() > crowded_at_) make_room(key);
  }
  wake_.notify_all();
}

void ConnectionWatch::make_room(const void* newcomer) {
  Entry* longest = nullptr;
  for (auto& [key, entry] : connections_) {
    if (key == newcomer || !entry.waiting_since) continue;
    if (longest == nullptr || *entry.waiting_since < *longest->waiting_since) longest = &entry;
  }
  if (longest == nullptr) return;  // every other connection is mid-request
  // As in run(): the fd stays open until closed() has run, under the mutex.
  platform::shut_down_socket(longest->fd);
  longest->deadline.reset();
  longest->waiting_since.reset();
}

void ConnectionWatch::set_deadline(const void* key, std::optional<Clock::time_point> deadline) {
  {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(key);
    if (it == connections_.end()) return;
    it->second.deadline = deadline;
    it->second.waiting_since.reset();
  }
  wake_.notify_all();
}

void ConnectionWatch::await_head(const void* key, Clock::time_point deadline) {
  {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(key);
    if (it == connections_.end()) return;
    it->second.deadline = deadline;
    it->second.waiting_since = Clock::now();
  }
  wake_.notify_all();
}

void ConnectionWatch::closed(const void* key) {
  std::lock_guard lock(mutex_);
  connections_.erase(key);
}


void ConnectionWatch::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> next;
    for (auto& [key, entry] : connections_) {
      if (!entry.deadline) continue;
      if (*entry.deadline <= now) {
        // The fd is still open: closed() runs before the server closes it, and
        // both hold the mutex. Shutting down wakes the connection's thread.
        platform::shut_down_socket(entry.fd);
        entry.deadline.reset();
        entry.waiting_since.reset();
      } else if (!next || *entry.deadline < *next) {
        next = entry.deadline;
      }
    }
    if (next) {
      wake_.wait_until(lock, *next);
    } else {
      wake_.wait(lock);
    }
  }
}

}  // namespace cs::web
