#pragma once
// The service's own health, counted by the threads that do the work (the
// display loop, the screen link, the collector, the web server) and read by
// the metrics page. main owns one record and hands it to each of them; every
// member is an atomic, so counting never waits and a reader never blocks a
// counter.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace cs {

// Counts of durations below fixed upper bounds (seconds, ascending), and their
// sum. buckets[i] counts the durations in (bounds[i-1], bounds[i]]; the entry
// after the last bound counts the longer ones.
struct DurationHistogram {
  static constexpr std::size_t kMaxBounds = 15;

  explicit DurationHistogram(std::span<const double> upper_bounds) : bounds(upper_bounds) {}

  const std::span<const double> bounds;  // at most kMaxBounds
  std::array<std::atomic<std::uint64_t>, kMaxBounds + 1> buckets{};
  std::atomic<std::uint64_t> sum_nanoseconds{0};
};

void record_duration(DurationHistogram& histogram, std::chrono::steady_clock::duration duration);

// One consistent reading: cumulative counts per bound, the whole count (the
// cumulative count of the last bucket, so the two always agree) and the sum.
struct HistogramReading {
  std::array<std::uint64_t, DurationHistogram::kMaxBounds> cumulative{};
  std::uint64_t count = 0;
  double sum_seconds = 0;
};
HistogramReading read_histogram(const DurationHistogram& histogram);

// Answers by HTTP status code (100 to 599; others are not counted).
struct StatusCounts {
  static constexpr int kFirst = 100;
  static constexpr int kLast = 599;
  std::array<std::atomic<std::uint64_t>, kLast - kFirst + 1> by_code{};
};

void count_status(StatusCounts& counts, int status);

// Upper bounds of the two duration histograms, seconds. A tick draws and sends
// one frame (tens of milliseconds); a collector cycle samples the CPU for a
// second and probes disks now and then.
inline constexpr std::array<double, 11> kTickDurationBounds = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                               0.5,   1,    2.5,   5,    10};
inline constexpr std::array<double, 10> kCollectorCycleBounds = {0.5, 1, 1.25, 1.5, 2, 3, 5, 10, 30, 60};

struct ServiceCounters {
  // The screen link, as the display loop last saw it.
  std::atomic<bool> screen_connected{false};
  // Frames that went out whole to their frame end, and their bytes on the wire.
  std::atomic<std::uint64_t> frames_sent{0};
  std::atomic<std::uint64_t> frame_bytes_sent{0};
  // Handshakes passed after the first one.
  std::atomic<std::uint64_t> screen_reconnects{0};
  // Display-loop ticks that drew a frame, and whole collector cycles.
  DurationHistogram tick_duration{kTickDurationBounds};
  DurationHistogram collector_cycle_duration{kCollectorCycleBounds};
  StatusCounts web_requests;
  // Set by the MQTT client while it is connected to its broker.
  std::atomic<bool> mqtt_connected{false};
};

}  // namespace cs
