#include "telemetry/network_rates.h"

namespace cs::telemetry {

Json interface_rates(const platform::NetIoByInterface& before, const platform::NetIoByInterface& after,
                     double seconds) {
  Json rates = Json::object();
  if (seconds <= 0) return rates;
  auto per_second = [seconds](std::uint64_t from, std::uint64_t to) {
    return to >= from ? static_cast<double>(to - from) / seconds : 0.0;
  };
  for (const auto& [name, now] : after) {
    for (const auto& [earlier_name, earlier] : before) {
      if (earlier_name != name) continue;
      rates[name] = {{"receive", per_second(earlier.bytes_recv, now.bytes_recv)},
                     {"transmit", per_second(earlier.bytes_sent, now.bytes_sent)}};
      break;
    }
  }
  return rates;
}

}  // namespace cs::telemetry
