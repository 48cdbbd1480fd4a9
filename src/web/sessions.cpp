#include "web/sessions.h"

#include <sodium.h>

#include <stdexcept>

namespace cs::web {

namespace {

Session logged_out(Session s) {
  s.log_out();
  return s;
}

}  // namespace

std::optional<Session> SessionStore::find(const std::string& id) const {
  if (id.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return std::nullopt;
  const Session& s = it->second.session;
  return s.logged_in && !current(s) ? logged_out(s) : s;
}

std::string SessionStore::store(const std::string& id, const Session& given, double now) {
  std::lock_guard lock(mutex_);
  const Session session = given.logged_in && !current(given) ? logged_out(given) : given;
  auto it = id.empty() ? sessions_.end() : sessions_.find(id);
  if (session.empty()) {
    if (it != sessions_.end()) erase(it);
    return id;
  }
  if (!id.empty() && (it == sessions_.end() || (session.logged_in && !it->second.session.logged_in))) return {};
  std::string key = id.empty() ? new_id() : id;
  if (it == sessions_.end() || it->second.session.logged_in != session.logged_in) {
    make_room(session.logged_in, now, key);
    if (it != sessions_.end()) {
      --count_of(it->second.session.logged_in);
    } else {
      it = sessions_.emplace(key, Entry{}).first;
    }
    ++count_of(session.logged_in);
  }
  it->second.session = session;
  it->second.touched = now;
  return key;
}

std::size_t SessionStore::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

std::uint64_t SessionStore::login_generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void SessionStore::end_all_logins() {
  std::lock_guard lock(mutex_);
  ++generation_;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    auto next = std::next(it);
    if (it->second.session.logged_in) erase(it);
    it = next;
  }
}

void SessionStore::erase(std::unordered_map<std::string, Entry>::iterator it) {
  --count_of(it->second.session.logged_in);
  sessions_.erase(it);
}

void SessionStore::make_room(bool logged_in, double now, const std::string& keep) {
  const std::size_t budget = logged_in ? budget_.logged_in : budget_.anonymous;
  if (count_of(logged_in) < budget) return;
  // Sessions of this kind that nobody used for longer than the idle time go
  // first, then the least recently used one.
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    auto next = std::next(it);
    if (it->second.session.logged_in == logged_in && it->first != keep &&
        now - it->second.touched > kSessionIdleSeconds) {
      erase(it);
    }
    it = next;
  }
  while (count_of(logged_in) >= budget) {
    auto oldest = sessions_.end();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      if (it->second.session.logged_in != logged_in || it->first == keep) continue;
      if (oldest == sessions_.end() || it->second.touched < oldest->second.touched) oldest = it;
    }
    if (oldest == sessions_.end()) return;
    erase(oldest);
  }
}

std::string SessionStore::new_id() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return std::string(hex, 64);
}

FailedLogins::Entry FailedLogins::get(const std::string& address) const {
  auto it = table_.find(address);
  return it == table_.end() ? Entry{} : it->second;
}

}  // namespace cs::web
