#pragma once
// A reading of something that changes rarely, taken again only once its
// period has passed: a loop that runs every second can show such a value
// without paying for its read every time.
#include <chrono>
#include <optional>
#include <utility>

namespace cs {

template <typename T>
class PeriodicReading {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PeriodicReading(Clock::duration period) : period_(period) {}

  // The last reading while it is younger than the period; otherwise read()'s
  // result, kept from now on. When read() throws, the exception passes and
  // the next call reads again.
  template <typename Read>
  const T& get(Clock::time_point now, Read&& read) {
    if (!value_ || now - taken_ >= period_) {
      value_.reset();
      value_.emplace(std::forward<Read>(read)());
      taken_ = now;
    }
    return *value_;
  }

 private:
  Clock::duration period_;
  std::optional<T> value_;
  Clock::time_point taken_{};
};

}  // namespace cs
