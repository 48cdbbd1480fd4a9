#pragma once
// Operating-system statistics: CPU times and clock, memory, network counters,
// interface states and addresses, temperatures grouped by chip, mounted
// partitions and their usage, the process count. Every reader takes the root
// directory under which the system's files are found ("/" on a running Linux
// system, so that other trees can stand in for them; ignored where the
// platform has no such files). The readers of every cycle take the files
// themselves, which a collector keeps (a root converts to them).
#include "foundation/json.h"
#include "platform/kernel_files.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cs::platform {

// CPU time counters: user, nice, system, idle, iowait, irq, softirq, steal,
// guest, guest_nice (missing trailing fields are 0).
struct CpuTimes {
  std::vector<std::uint64_t> fields;
};
CpuTimes read_cpu_times(const KernelFiles& files = {});
// Share of the time between two readings that the CPUs were busy, percent,
// rounded to one decimal; 0 when no time passed.
double cpu_percent_between(const CpuTimes& before, const CpuTimes& after);

// Current CPU clock (mean over the CPUs) and its maximum, MHz. Throws when the
// clock cannot be read.
struct CpuFreq {
  double current = 0;
  double max = 0;
};
CpuFreq read_cpu_freq(const KernelFiles& files = {});
// The same in two steps: where the clocks are (Linux: the cpufreq folders,
// none when only /proc/cpuinfo has them; other platforms: none), a fact of the
// machine that can be kept, and the clocks read from there.
std::vector<std::filesystem::path> find_cpu_clock_folders(const std::filesystem::path& root = "/");
CpuFreq read_cpu_freq(const KernelFiles& files, const std::vector<std::filesystem::path>& folders);

// Memory statistics as `free` shows them, in bytes except percent, with the
// members total, available, percent, used, free, active, inactive, buffers,
// cached, shared, slab in that order. Throws when they cannot be read.
Json read_virtual_memory(const KernelFiles& files = {});

// Network counters summed over every interface.
struct NetIoCounters {
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_recv = 0;
  std::uint64_t packets_sent = 0;
  std::uint64_t packets_recv = 0;
  std::uint64_t errin = 0;
  std::uint64_t errout = 0;
  std::uint64_t dropin = 0;
  std::uint64_t dropout = 0;
};
NetIoCounters read_net_io_counters(const KernelFiles& files = {});
// The same counters for each interface, in the system's order.
using NetIoByInterface = std::vector<std::pair<std::string, NetIoCounters>>;
NetIoByInterface read_net_io_by_interface(const KernelFiles& files = {});
NetIoCounters sum_net_io(const NetIoByInterface& interfaces);

// State of one interface: up and running, duplex code (2 full, 1 half,
// 0 unknown), link speed in Mbit/s (0 unknown), MTU in bytes.
struct NetIfStats {
  bool isup = false;
  int duplex = 0;
  long long speed = 0;
  long long mtu = 0;
};
using NetIfStatsMap = std::vector<std::pair<std::string, NetIfStats>>;  // in the system's order
NetIfStatsMap read_net_if_stats(const KernelFiles& files = {});
const NetIfStats* find_if_stats(const NetIfStatsMap& stats, const std::string& name);

// Address family numbers as Linux numbers them; every platform reports these.
inline constexpr int kFamilyUnspec = 0;
inline constexpr int kFamilyUnix = 1;
inline constexpr int kFamilyIpv4 = 2;
inline constexpr int kFamilyIpv6 = 10;
inline constexpr int kFamilyLink = 17;

// One address of an interface. family is one of the numbers above (or another
// Linux family number); empty texts mean "none".
struct NetAddress {
  int family = 0;
  std::string address;
  std::string netmask;
  std::string broadcast;
  std::string ptp;
};
using NetAddrMap = std::vector<std::pair<std::string, std::vector<NetAddress>>>;  // in the system's order
NetAddrMap read_net_if_addrs();

// Temperatures grouped by chip: chip name -> entries.
struct TempEntry {
  std::string label;
  double current = 0;
  std::optional<double> high;
  std::optional<double> critical;
};
using TemperatureMap = std::vector<std::pair<std::string, std::vector<TempEntry>>>;  // first-seen chip order
TemperatureMap read_temperatures(const KernelFiles& files = {});
// The same in two steps: the sensors there are (Linux: the "tempN" paths of
// the hwmon devices, without their "_input"), a fact of the machine that can
// be kept, and their values read from there.
std::vector<std::string> find_temperature_inputs(const std::filesystem::path& root = "/");
TemperatureMap read_temperatures(const KernelFiles& files, const std::vector<std::string>& inputs);

// Mounted file systems on real devices, in mount order, and the usage of one.
struct Partition {
  std::string device;
  std::string mountpoint;
  std::string fstype;
};
// Throws std::runtime_error naming the file when the kernel's list of file
// systems or of mounts cannot be read.
std::vector<Partition> read_disk_partitions(const std::filesystem::path& root = "/");
struct DiskUsage {
  std::uint64_t total = 0;
  std::uint64_t used = 0;
  std::uint64_t free = 0;
  double percent = 0;
};
// Usage of the file system mounted at mountpoint (taken under root). Throws on failure.
DiskUsage read_disk_usage(const std::filesystem::path& root, const std::string& mountpoint);

// Number of running processes.
long long count_processes(const std::filesystem::path& root = "/");

}  // namespace cs::platform
