#include "foundation/repeat_filter.h"

#include "foundation/console.h"

#include <algorithm>

namespace cs {

std::optional<std::string> RepeatFilter::line_for(std::string_view text, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = seen_.find(text);
  if (it == seen_.end() || now - it->second.last >= every_) {
    if (it == seen_.end()) {
      if (seen_.size() >= max_texts_) forget_some(now);
      it = seen_.emplace(std::string(text), Seen{}).first;
    }
    it->second = Seen{now, now, 0};
    return std::string(text);
  }
  Seen& s = it->second;
  s.last = now;
  ++s.repeats;
  if (now - s.printed < every_) return std::nullopt;
  std::string line = std::string(text) + " … (repeated " + std::to_string(s.repeats) + " times)";
  s.printed = now;
  s.repeats = 0;
  return line;
}

void RepeatFilter::say(std::string_view text) {
  if (std::optional<std::string> line = line_for(text, Clock::now())) cs::say(*line);
}

void RepeatFilter::forget_some(Clock::time_point now) {
  std::erase_if(seen_, [&](const auto& entry) { return now - entry.second.last >= every_; });
  if (seen_.size() < max_texts_) return;
  auto oldest = std::min_element(seen_.begin(), seen_.end(),
                                 [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
  seen_.erase(oldest);
}

}  // namespace cs
