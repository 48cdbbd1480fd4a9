#pragma once
// Browser sessions kept on the server, keyed by a random 256-bit id that the
// browser carries in an HttpOnly, SameSite=Lax cookie; and the per-address
// failed-login table. Both live in memory only: a restart ends every session.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cs::web {

struct FlashMessage {
  std::string category;  // "error" or "success"
  std::string text;
};

struct Session {
  bool logged_in = false;
  std::optional<double> last_activity;  // seconds since the epoch
  std::optional<double> logged_in_at;   // when the login that made it happened
  std::vector<FlashMessage> flashes;
  // The store's login generation when this session logged in; a password
  // change starts a new one and every older login ends.
  std::uint64_t login_generation = 0;

  bool empty() const { return !logged_in && !last_activity && flashes.empty(); }
  // Ends the login; the flashed messages stay.
  void log_out() {
    logged_in = false;
    last_activity.reset();
    logged_in_at.reset();
    login_generation = 0;
  }
};

inline constexpr double kSessionIdleSeconds = 1800;
// However active, a login ends this long after it was made.
inline constexpr double kSessionLifetimeSeconds = 12 * 3600;
inline constexpr int kMaxFailedLogins = 5;
inline constexpr double kLoginLockSeconds = 600;

// Logged-in and anonymous sessions (flashed messages only) have budgets of
// their own: however many anonymous sessions arrive, they only ever push out
// other anonymous ones.
struct SessionBudget {
  std::size_t anonymous = 4096;
  std::size_t logged_in = 64;
};

class SessionStore {
 public:
  explicit SessionStore(SessionBudget budget = {}) : budget_(budget) {}

  // The stored session of an id (a copy), or nullopt for an unknown id. A login
  // of an earlier generation comes back logged out.
  std::optional<Session> find(const std::string& id) const;
  // Stores a session; an empty one is forgotten. Returns the id under which it
  // is stored: the given one, or a fresh one when id is empty. An id that is
  // no longer stored (logged out, pushed out, ended) never comes back, and a
  // stored anonymous session never turns into a login: only a fresh id (a
  // login) gets one. Both answer "" and store nothing.
  std::string store(const std::string& id, const Session& session, double now);
  std::size_t size() const;

  // The generation a login started now belongs to.
  std::uint64_t login_generation() const;
  // Ends every logged-in session: they are forgotten, and one stored later
  // with an older generation is stored logged out.
  void end_all_logins();

  // 64 hexadecimal digits from 32 random bytes.
  static std::string new_id();

 private:
  struct Entry {
    Session session;
    double touched = 0;
  };
  bool current(const Session& s) const { return s.logged_in && s.login_generation == generation_; }
  std::size_t& count_of(bool logged_in) { return logged_in ? logged_in_count_ : anonymous_count_; }
  void erase(std::unordered_map<std::string, Entry>::iterator it);
  // Frees a place among the sessions of one kind, never touching keep.
  void make_room(bool logged_in, double now, const std::string& keep);

  SessionBudget budget_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> sessions_;
  std::size_t anonymous_count_ = 0;
  std::size_t logged_in_count_ = 0;
  std::uint64_t generation_ = 1;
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

}  // namespace cs::web
