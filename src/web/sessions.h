#pragma once
// Browser sessions kept on the server, keyed by a random 256-bit id that the
// browser carries in an HttpOnly, SameSite=Lax cookie; and the per-address
// failed-login table. Both live in memory only: a restart ends every session.
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cs {

struct FlashMessage {
  std::string category;  // "error" or "success"
  std::string text;
};

struct Session {
  bool logged_in = false;
  std::optional<double> last_activity;  // seconds since the epoch
  std::vector<FlashMessage> flashes;

  bool empty() const { return !logged_in && !last_activity && flashes.empty(); }
};

inline constexpr double kSessionIdleSeconds = 1800;
inline constexpr int kMaxFailedLogins = 5;
inline constexpr double kLoginLockSeconds = 600;

class SessionStore {
 public:
  explicit SessionStore(std::size_t capacity = 4096) : capacity_(capacity) {}

  // The stored session of an id (a copy), or nullopt for an unknown id.
  std::optional<Session> find(const std::string& id) const;
  // Stores a session; an empty one is forgotten. Returns the id under which it
  // is stored: the given one, or a fresh one when id is empty.
  std::string store(const std::string& id, const Session& session, double now);
  std::size_t size() const;

  // 64 hexadecimal digits from 32 random bytes.
  static std::string new_id();

 private:
  struct Entry {
    Session session;
    double touched = 0;
  };
  void make_room(double now);

  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> sessions_;
};

// failed_attempts: client address -> (attempts, lock_time), under its own mutex.
class FailedLogins {
 public:
  struct Entry {
    int attempts = 0;
    double lock_time = 0;
  };
  std::mutex& lock() { return lock_; }
  // The following require lock() to be held.
  Entry get(const std::string& address) const;
  void put(const std::string& address, Entry entry) { table_[address] = entry; }
  void erase(const std::string& address) { table_.erase(address); }

 private:
  std::mutex lock_;
  std::map<std::string, Entry> table_;
};

}  // namespace cs
