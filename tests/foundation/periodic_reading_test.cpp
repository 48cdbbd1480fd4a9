#include "foundation/periodic_reading.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace cs {
namespace {

using namespace std::chrono_literals;
using Clock = PeriodicReading<int>::Clock;

TEST(PeriodicReading, ReadsAgainOnlyOnceThePeriodHasPassed) {
  struct Step {
    Clock::duration at;  // since the start
    int expected;        // the reading handed out; the source counts its reads
  };
  const Step steps[] = {
      {0s, 1},        // the first call always reads
      {9s, 1},        // within the period: kept
      {10s, 2},       // the period has passed: read again
      {19'999ms, 2},  // measured from the second read, not the first
      {20s, 3},
      {1h, 4},        // however long the pause, one read
  };
  PeriodicReading<int> reading(10s);
  int reads = 0;
  const Clock::time_point start = Clock::now();
  for (const Step& s : steps) {
    EXPECT_EQ(reading.get(start + s.at, [&] { return ++reads; }), s.expected)
        << std::chrono::duration<double>(s.at).count() << " s";
  }
}

TEST(PeriodicReading, AFailedReadIsTriedAgainAtTheNextCall) {
  PeriodicReading<int> reading(10s);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(reading.get(start, [] { return 1; }), 1);
  EXPECT_THROW(reading.get(start + 10s, []() -> int { throw std::runtime_error("gone"); }), std::runtime_error);
  // The value read before the failure is not handed out again as if fresh.
  EXPECT_EQ(reading.get(start + 11s, [] { return 2; }), 2);
  EXPECT_EQ(reading.get(start + 12s, [] { return 3; }), 2);
}

TEST(PeriodicReading, ZeroPeriodReadsEveryTime) {
  PeriodicReading<int> reading(0s);
  int reads = 0;
  const Clock::time_point now = Clock::now();
  EXPECT_EQ(reading.get(now, [&] { return ++reads; }), 1);
  EXPECT_EQ(reading.get(now, [&] { return ++reads; }), 2);
}

}  // namespace
}  // namespace cs
