#pragma once
// The structured snapshot tree system_info: section name -> list of entries
// {label, current, high, critical}, and the choice of the connected interface.
#include "foundation/json.h"
#include "foundation/periodic_reading.h"
#include "platform/os_counters.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace cs::telemetry {

// One shwtemp entry; absent high/critical are null.
Json shwtemp(const std::string& label, Json current, std::optional<double> high = std::nullopt,
             std::optional<double> critical = std::nullopt);

// What the collector keeps between its snapshots: the readings that change
// rarely and cost more than the others, taken again once their period has
// passed. The process count needs a listing of /proc; a count ten seconds old
// says as much about the machine as a fresh one. The partitions change when a
// disk is mounted; their usage is still read every time. Where the CPU clocks
// are read from changes only with the CPUs themselves; the clocks are read
// every time. So with the temperature sensors and the GPU's busy file: which
// there are is looked up again once a minute, their values are read every time.
struct SnapshotReadings {
  using Clock = std::chrono::steady_clock;
  PeriodicReading<long long> processes{std::chrono::seconds(10)};
  PeriodicReading<std::vector<platform::Partition>> partitions{std::chrono::seconds(10)};
  PeriodicReading<std::vector<std::filesystem::path>> clock_folders{std::chrono::seconds(60)};
  PeriodicReading<std::vector<std::string>> temperature_inputs{std::chrono::seconds(60)};
  PeriodicReading<std::optional<std::filesystem::path>> gpu_busy_file{std::chrono::seconds(60)};
};

// Builds the sections mem, cpu, gpu, disk, sensors, network and process from
// the samples the collector has taken (CPU clock, partitions and process count
// are read here, under root). A section whose kernel files cannot be read is
// left out (disk keeps the partitions read before the failure); mem is left out
// when it is not a record, and the All_ summary of disk when the capacity is 0.
// temps may be null; the capacity sums may be absent. With kept, the process
// count, the partition list and the clock folders come from there (read when
// due); without, they are read now.
Json get_snapshot_info(double cpu_percent, const platform::NetIoCounters& io_before, const platform::NetIoCounters& io_after,
                       const Json& mem, const platform::TemperatureMap* temps, const platform::NetIfStatsMap& stats,
                       const platform::NetAddrMap& addrs, std::optional<double> all_total, std::optional<double> all_used,
                       const platform::KernelFiles& files = {}, SnapshotReadings* kept = nullptr);

// The first interface of addrs whose name begins with a wired, wireless, bridge
// or bond prefix and that stats mark up, as {"接口", "状态", "IP地址"}; the text
// "NO" when none qualifies.
Json check_network_links(const platform::NetIfStatsMap& stats, const platform::NetAddrMap& addrs);

// ipv4, ipv6, mac, or unknown_<name or number>.
std::string address_family_word(int family);

}  // namespace cs::telemetry
