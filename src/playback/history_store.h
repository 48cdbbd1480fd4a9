#pragma once
// The lines of the graph elements: per graph a ring of samples that lives for
// the whole process, so a panel shown again continues its line. The display
// loop samples, the editor's preview only reads; all under one mutex.
#include "foundation/json.h"
#include "playback/budgets.h"

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cs::playback {

// Which line: the panel, the element's place in it and its value source, so an
// element given another source starts a new line.
struct GraphKey {
  std::string panel_id;
  std::size_t index = 0;
  std::string source;  // `type`, `label` and, for HTTP JSON sources, `url` and `data`
  auto operator<=>(const GraphKey&) const = default;
};

// The key of element (as the pass draws it) at index of the panel panel_id.
// Texts longer than kMaxGraphKeyChars are shortened, with a digest of the whole.
GraphKey graph_key(const std::string& panel_id, std::size_t index, const Json& element);

// The keys of every graph element of panels (records with `id` and `sensor`,
// labels as the pass sees them).
std::set<GraphKey> graph_keys(const Json& panels);

// A resolved value as a sample: numbers, booleans and numeric texts; anything
// else (and infinities, NaN) is a gap (NaN). Finite values past the range of
// a float are held at its largest.
float graph_sample(const Json& value);

// A copy of one line.
struct GraphSamples {
  std::vector<float> values;  // oldest first, at most the line's capacity; NaN: a gap
  std::uint64_t stamp = 0;    // the store's push count at the line's last sample; 0: none
};

class HistoryStore {
 public:
  explicit HistoryStore(std::size_t max_entries = kMaxGraphHistories) : max_entries_(max_entries) {}

  // Adds value to the line of key when it has no sample yet, when period
  // seconds (0: every call) have passed on clock since its last sample, or
  // when clock went back before it. The line keeps the newest `capacity`
  // samples (clamped to 2..kMaxGraphPoints). A new line past the store's
  // capacity drops the least recently sampled one. Returns the line's stamp.
  std::uint64_t sample(const GraphKey& key, std::size_t capacity, double period,
                       std::chrono::system_clock::time_point clock, float value);

  // The line of key; empty when there is none. Reading does not count as use.
  GraphSamples samples(const GraphKey& key) const;

  // Drops every line whose key is not in live. A dropped key is not sampled
  // again until a later call lists it as live: a frame that was being drawn
  // while its element was deleted cannot bring the line back.
  void keep_only(const std::set<GraphKey>& live);

  std::size_t size() const;
  // Bytes the lines hold: samples, key texts and bookkeeping.
  std::size_t bytes() const;

 private:
  struct Line {
    std::vector<float> ring;  // capacity slots
    std::size_t head = 0;     // slot of the oldest sample
    std::size_t count = 0;
    std::optional<std::chrono::system_clock::time_point> last;
    std::uint64_t stamp = 0;
  };
  static std::vector<float> in_order(const Line& line);
  static void resize(Line& line, std::size_t capacity);

  mutable std::mutex mutex_;
  std::map<GraphKey, Line> lines_;
  std::set<GraphKey> retired_;  // dropped by keep_only, at most max_entries_
  std::uint64_t pushes_ = 0;
  std::size_t max_entries_;
};

}  // namespace cs::playback
