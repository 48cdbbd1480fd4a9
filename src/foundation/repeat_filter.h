#pragma once
// Console lines that would repeat every cycle: printed once, then counted.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace cs {

class RepeatFilter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RepeatFilter(Clock::duration every = std::chrono::minutes(10), std::size_t max_texts = 256)
      : every_(every), max_texts_(max_texts) {}

  // The line to print for one occurrence of text at now, if any: the text
  // itself when it is new (or has not occurred for `every`); then, while it
  // keeps occurring, "<text> … (repeated N times)" at most once per `every`,
  // N counting the occurrences not printed since.
  std::optional<std::string> line_for(std::string_view text, Clock::time_point now);

  // Prints line_for's line, if any.
  void say(std::string_view text);

 private:
  struct Seen {
    Clock::time_point printed;  // when a line for this text was last printed
    Clock::time_point last;     // the last occurrence
    long long repeats = 0;      // occurrences since `printed`
  };
  void forget_some(Clock::time_point now);

  const Clock::duration every_;
  const std::size_t max_texts_;
  std::mutex mutex_;
  std::map<std::string, Seen, std::less<>> seen_;
};

}  // namespace cs
