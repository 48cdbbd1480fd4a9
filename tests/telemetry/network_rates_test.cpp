#include "telemetry/network_rates.h"

#include <gtest/gtest.h>

namespace cs::telemetry {
namespace {

platform::NetIoCounters counters(std::uint64_t received, std::uint64_t sent) {
  platform::NetIoCounters c;
  c.bytes_recv = received;
  c.bytes_sent = sent;
  return c;
}

TEST(NetworkRates, PerInterfaceOverTheWindow) {
  const platform::NetIoByInterface before = {{"eth0", counters(1000, 500)}, {"wlan0", counters(9000, 9000)},
                                             {"gone0", counters(1, 1)}};
  const platform::NetIoByInterface after = {{"eth0", counters(5000, 1500)}, {"wlan0", counters(10, 9400)},
                                            {"new0", counters(7, 7)}};
  struct Case {
    double seconds;
    Json expected;
  };
  const Case cases[] = {
      // An interface in one reading only has no rate; a counter that went back counts 0.
      {2.0, Json::parse(R"({"eth0": {"receive": 2000.0, "transmit": 500.0},
                            "wlan0": {"receive": 0.0, "transmit": 200.0}})")},
      {0.5, Json::parse(R"({"eth0": {"receive": 8000.0, "transmit": 2000.0},
                            "wlan0": {"receive": 0.0, "transmit": 800.0}})")},
      {0.0, Json::object()},
  };
  for (const Case& c : cases) EXPECT_EQ(interface_rates(before, after, c.seconds), c.expected) << c.seconds;
}

}  // namespace
}  // namespace cs::telemetry
