// The parts of the operating-system statistics that are the same on every
// platform: arithmetic over readings and look-ups in them.
#include "platform/os_counters.h"

#include <algorithm>
#include <cmath>

namespace cs::platform {

double cpu_percent_between(const CpuTimes& before, const CpuTimes& after) {
  // guest and guest_nice are already counted in user and nice.
  auto total = [](const CpuTimes& t) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < t.fields.size() && i < 8; ++i) sum += t.fields[i];
    return sum;
  };
  auto idle = [](const CpuTimes& t) {
    return (t.fields.size() > 3 ? t.fields[3] : 0) + (t.fields.size() > 4 ? t.fields[4] : 0);
  };
  const double all = static_cast<double>(total(after)) - static_cast<double>(total(before));
  if (all <= 0) return 0.0;
  const double busy = all - (static_cast<double>(idle(after)) - static_cast<double>(idle(before)));
  double percent = std::clamp(busy / all * 100.0, 0.0, 100.0);
  return std::round(percent * 10.0) / 10.0;
}

NetIoCounters sum_net_io(const NetIoByInterface& interfaces) {
  NetIoCounters sum;
  for (const auto& [name, c] : interfaces) {
    sum.bytes_sent += c.bytes_sent;
    sum.bytes_recv += c.bytes_recv;
    sum.packets_sent += c.packets_sent;
    sum.packets_recv += c.packets_recv;
    sum.errin += c.errin;
    sum.errout += c.errout;
    sum.dropin += c.dropin;
    sum.dropout += c.dropout;
  }
  return sum;
}

const NetIfStats* find_if_stats(const NetIfStatsMap& stats, const std::string& name) {
  for (const auto& [n, s] : stats) {
    if (n == name) return &s;
  }
  return nullptr;
}

}  // namespace cs::platform
