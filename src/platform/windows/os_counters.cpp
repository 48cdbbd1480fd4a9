// Operating-system statistics on Windows: to be filled in by the Windows host
// work (GetSystemTimes, GlobalMemoryStatusEx, GetIfTable2, GetAdaptersAddresses,
// GetDiskFreeSpaceExW). Until then every reader reports "nothing measured".
#include "platform/os_counters.h"

#include <stdexcept>

namespace cs::platform {

CpuTimes read_cpu_times(const std::filesystem::path&) { return {}; }

double cpu_percent_between(const CpuTimes&, const CpuTimes&) { return 0.0; }

CpuFreq read_cpu_freq(const std::filesystem::path&) { throw std::runtime_error("CPU clock not available"); }

Json read_virtual_memory(const std::filesystem::path&) { throw std::runtime_error("memory statistics not available"); }

NetIoCounters read_net_io_counters(const std::filesystem::path&) { return {}; }

NetIfStatsMap read_net_if_stats(const std::filesystem::path&) { return {}; }

const NetIfStats* find_if_stats(const NetIfStatsMap& stats, const std::string& name) {
  for (const auto& [n, s] : stats) {
    if (n == name) return &s;
  }
  return nullptr;
}

NetAddrMap read_net_if_addrs() { return {}; }

TemperatureMap read_temperatures(const std::filesystem::path&) { return {}; }

std::vector<Partition> read_disk_partitions(const std::filesystem::path&) { return {}; }

DiskUsage read_disk_usage(const std::filesystem::path&, const std::string& mountpoint) {
  throw std::runtime_error("no usage for " + mountpoint);
}

long long count_processes(const std::filesystem::path&) { return 0; }

}  // namespace cs::platform
