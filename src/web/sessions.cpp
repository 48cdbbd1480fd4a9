#include "web/sessions.h"

#include <sodium.h>

#include <stdexcept>

namespace cs {

std::optional<Session> SessionStore::find(const std::string& id) const {
  if (id.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return std::nullopt;
  return it->second.session;
}

std::string SessionStore::store(const std::string& id, const Session& session, double now) {
  std::lock_guard lock(mutex_);
  if (session.empty()) {
    if (!id.empty()) sessions_.erase(id);
    return id;
  }
  std::string key = id;
  auto it = key.empty() ? sessions_.end() : sessions_.find(key);
  if (it == sessions_.end()) {
    make_room(now);
    if (key.empty()) key = new_id();
    it = sessions_.emplace(key, Entry{}).first;
  }
  it->second.session = session;
  it->second.touched = now;
  return key;
}

std::size_t SessionStore::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

void SessionStore::make_room(double now) {
  if (sessions_.size() < capacity_) return;
  // Sessions nobody used for longer than the idle time go first, then the
  // least recently used one.
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    it = now - it->second.touched > kSessionIdleSeconds ? sessions_.erase(it) : std::next(it);
  }
  while (sessions_.size() >= capacity_) {
    auto oldest = sessions_.begin();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      if (it->second.touched < oldest->second.touched) oldest = it;
    }
    sessions_.erase(oldest);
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

}  // namespace cs
