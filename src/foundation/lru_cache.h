#pragma once
// A least-recently-used table bounded by bytes: every entry carries its cost in
// bytes, and the least recently used entries leave until the total fits the
// budget. An entry that costs more than the whole budget is not kept. Single-threaded.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace cs {

// Bookkeeping bytes of one entry (list node, index slot), added by callers to
// what the key and value hold.
constexpr std::size_t kLruEntryOverhead = 96;

template <typename Key, typename Value, typename Hash = std::hash<Key>>
class LruCache {
 public:
  explicit LruCache(std::size_t budget_bytes) : budget_(budget_bytes) {}

  // The value under key, marked most recently used; null when absent.
  Value* find(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    it->second->round = round_;
    return &it->second->value;
  }

  // Stores value under key as the most recently used entry, costing cost bytes,
  // and evicts the least recently used entries until the total fits the budget.
  // A value costing more than the budget is not kept (and replaces nothing: an
  // older entry under key is dropped). Returns whether the value was kept.
  bool put(const Key& key, Value value, std::size_t cost) {
    erase(key);
    if (cost > budget_) return false;
    while (bytes_ + cost > budget_ && !order_.empty()) evict_oldest();
    order_.push_front(Entry{key, std::move(value), cost, round_});
    index_.emplace(key, order_.begin());
    bytes_ += cost;
    return true;
  }

  void erase(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return;
    bytes_ -= it->second->cost;
    order_.erase(it->second);
    index_.erase(it);
  }

  // Removes every entry for which pred(key, value) holds.
  template <typename Pred>
  void erase_if(Pred pred) {
    for (auto it = order_.begin(); it != order_.end();) {
      if (pred(it->key, it->value)) {
        bytes_ -= it->cost;
        index_.erase(it->key);
        it = order_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Removes the entries that were neither found nor stored since the last call
  // (at the first call: since the cache was made). For caches keyed by values
  // that move on (a text's reading, a pointer's angle), called once per round
  // of the panels: what the round did not draw is of an older value.
  void drop_unused() {
    while (!order_.empty() && order_.back().round != round_) evict_oldest();
    ++round_;
  }

  // Calls f(key, value) for every entry, most recently used first.
  template <typename F>
  void for_each(F f) const {
    for (const Entry& e : order_) f(e.key, e.value);
  }

  std::size_t size() const { return index_.size(); }
  std::size_t bytes() const { return bytes_; }
  std::size_t budget() const { return budget_; }

 private:
  struct Entry {
    Key key;
    Value value;
    std::size_t cost;
    std::uint64_t round;  // of the last find or put
  };
  void evict_oldest() {
    bytes_ -= order_.back().cost;
    index_.erase(order_.back().key);
    order_.pop_back();
  }

  std::size_t budget_;
  std::uint64_t round_ = 0;
  std::size_t bytes_ = 0;
  std::list<Entry> order_;  // most recent first
  std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> index_;
};

}  // namespace cs
