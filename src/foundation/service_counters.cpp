#include "foundation/service_counters.h"

#include <algorithm>

namespace cs {

void record_duration(DurationHistogram& histogram, std::chrono::steady_clock::duration duration) {
  const double seconds = std::chrono::duration<double>(duration).count();
  const std::size_t bucket = static_cast<std::size_t>(
      std::lower_bound(histogram.bounds.begin(), histogram.bounds.end(), seconds) - histogram.bounds.begin());
  histogram.buckets[bucket].fetch_add(1, std::memory_order_relaxed);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
  histogram.sum_nanoseconds.fetch_add(static_cast<std::uint64_t>(std::max<std::int64_t>(nanoseconds, 0)),
                                      std::memory_order_relaxed);
}

HistogramReading read_histogram(const DurationHistogram& histogram) {
  HistogramReading reading;
  std::uint64_t running = 0;
  for (std::size_t i = 0; i <= histogram.bounds.size(); ++i) {
    running += histogram.buckets[i].load(std::memory_order_relaxed);
    if (i < histogram.bounds.size()) reading.cumulative[i] = running;
  }
  reading.count = running;
  reading.sum_seconds = static_cast<double>(histogram.sum_nanoseconds.load(std::memory_order_relaxed)) / 1e9;
  return reading;
}

void count_status(StatusCounts& counts, int status) {
  if (status < StatusCounts::kFirst || status > StatusCounts::kLast) return;
  counts.by_code[static_cast<std::size_t>(status - StatusCounts::kFirst)].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace cs
