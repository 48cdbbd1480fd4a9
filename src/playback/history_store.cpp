#include "playback/history_store.h"

#include "config/element_kinds.h"
#include "elements/element_kind.h"
#include "foundation/value_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

namespace cs::playback {
namespace {

// text as it is, or shortened to kMaxGraphKeyChars with a digest of the whole.
std::string bounded(std::string text) {
  if (text.size() <= kMaxGraphKeyChars) return text;
  char digest[24];
  std::snprintf(digest, sizeof digest, "#%016zx", std::hash<std::string>{}(text));
  text.resize(kMaxGraphKeyChars - 17);
  return text + digest;
}

std::string member_text(const Json& element, const char* key) {
  auto it = element.find(key);
  return it == element.end() ? std::string() : plain_text(*it);
}

}  // namespace

GraphKey graph_key(const std::string& panel_id, std::size_t index, const Json& element) {
  const config::ValueSource type = config::value_source(element.value("type", Json()));
  std::string source = std::to_string(static_cast<int>(type)) + '\n' + member_text(element, "label");
  if (type == config::ValueSource::http_json) {
    source += '\n' + member_text(element, "url") + '\n' + member_text(element, "data");
  }
  return GraphKey{bounded(panel_id), index, bounded(std::move(source))};
}

std::set<GraphKey> graph_keys(const Json& panels) {
  std::set<GraphKey> keys;
  if (!panels.is_array()) return keys;
  for (const Json& panel : panels) {
    if (!panel.is_object()) continue;
    auto sensor = panel.find("sensor");
    if (sensor == panel.end() || !sensor->is_array()) continue;
    const std::string id = member_text(panel, "id");
    for (std::size_t i = 0; i < sensor->size(); ++i) {
      const Json& element = (*sensor)[i];
      if (!element.is_object()) continue;
      const elements::ElementKind* kind = elements::element_kind(element.value("mode", Json()));
      if (!kind || !kind->keeps_history) continue;
      keys.insert(graph_key(id, i, element));
    }
  }
  return keys;
}

float graph_sample(const Json& value) {
  double d = std::numeric_limits<double>::quiet_NaN();
  if (value.is_number()) {
    d = value.get<double>();
  } else if (value.is_boolean()) {
    d = value.get<bool>() ? 1.0 : 0.0;
  } else if (value.is_string()) {
    if (auto parsed = parse_float(value.get_ref<const std::string&>())) d = *parsed;
  }
  if (!std::isfinite(d)) return std::numeric_limits<float>::quiet_NaN();
  constexpr double kLargest = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(d, -kLargest, kLargest));
}

std::vector<float> HistoryStore::in_order(const Line& line) {
  std::vector<float> out;
  out.reserve(line.count);
  for (std::size_t i = 0; i < line.count; ++i) out.push_back(line.ring[(line.head + i) % line.ring.size()]);
  return out;
}

void HistoryStore::resize(Line& line, std::size_t capacity) {
  if (line.ring.size() == capacity) return;
  std::vector<float> kept = in_order(line);
  if (kept.size() > capacity) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(capacity));
  line.count = kept.size();
  kept.resize(capacity, std::numeric_limits<float>::quiet_NaN());
  kept.shrink_to_fit();
  line.ring = std::move(kept);
  line.head = 0;
}

std::uint64_t HistoryStore::sample(const GraphKey& key, std::size_t capacity, double period,
                                   std::chrono::system_clock::time_point clock, float value) {
  capacity = std::clamp<std::size_t>(capacity, 2, kMaxGraphPoints);
  std::lock_guard lock(mutex_);
  auto it = lines_.find(key);
  if (it == lines_.end()) {
    if (retired_.count(key)) return 0;
    while (!lines_.empty() && lines_.size() >= max_entries_) {
      auto oldest = std::min_element(lines_.begin(), lines_.end(),
                                     [](const auto& a, const auto& b) { return a.second.stamp < b.second.stamp; });
      lines_.erase(oldest);
    }
    if (max_entries_ == 0) return 0;
    it = lines_.emplace(key, Line{}).first;
  }
  Line& line = it->second;
  resize(line, capacity);
  if (line.last) {
    const double since = std::chrono::duration<double>(clock - *line.last).count();
    if (since >= 0 && since < period) return line.stamp;
  }
  const std::size_t slot = (line.head + line.count) % line.ring.size();
  line.ring[slot] = value;
  if (line.count < line.ring.size()) {
    ++line.count;
  } else {
    line.head = (line.head + 1) % line.ring.size();
  }
  line.last = clock;
  line.stamp = ++pushes_;
  return line.stamp;
}

GraphSamples HistoryStore::samples(const GraphKey& key) const {
  std::lock_guard lock(mutex_);
  auto it = lines_.find(key);
  if (it == lines_.end()) return {};
  return GraphSamples{in_order(it->second), it->second.stamp};
}

void HistoryStore::keep_only(const std::set<GraphKey>& live) {
  std::lock_guard lock(mutex_);
  std::erase_if(retired_, [&](const GraphKey& key) { return live.count(key) > 0; });
  std::set<GraphKey> dropped;
  std::erase_if(lines_, [&](const auto& entry) {
    if (live.count(entry.first)) return false;
    dropped.insert(entry.first);
    return true;
  });
  // The keys just dropped matter most; older ones make room for them.
  while (!retired_.empty() && retired_.size() + std::min(dropped.size(), max_entries_) > max_entries_) {
    retired_.erase(retired_.begin());
  }
  for (const GraphKey& key : dropped) {
    if (retired_.size() >= max_entries_) break;
    retired_.insert(key);
  }
}

std::size_t HistoryStore::size() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

std::size_t HistoryStore::bytes() const {
  std::lock_guard lock(mutex_);
  std::size_t total = 0;
  for (const auto& [key, line] : lines_) {
    total += kGraphEntryOverhead + key.panel_id.capacity() + key.source.capacity() + line.ring.capacity() * sizeof(float);
  }
  for (const GraphKey& key : retired_) total += kGraphEntryOverhead + key.panel_id.capacity() + key.source.capacity();
  return total;
}

}  // namespace cs::playback
