#include "telemetry/snapshot.h"

#include "foundation/text_trim.h"
#include "foundation/value_text.h"
#include "platform/kernel_readers.h"


#include <array>
#include <cmath>
#include <stdexcept>

namespace cs::telemetry {

namespace fs = std::filesystem;

Json shwtemp(const std::string& label, Json current, std::optional<double> high, std::optional<double> critical) {
  Json e = Json::object();
  e["label"] = label;
  e["current"] = std::move(current);
  e["high"] = high ? Json(*high) : Json(nullptr);
  e["critical"] = critical ? Json(*critical) : Json(nullptr);
  return e;
}

std::string address_family_word(int family) {
  switch (family) {
    case platform::kFamilyIpv4: return "ipv4";
    case platform::kFamilyIpv6: return "ipv6";
    case platform::kFamilyLink: return "mac";
    case platform::kFamilyUnix: return "unknown_af_unix";
    case platform::kFamilyUnspec: return "unknown_af_unspec";
    default: return "unknown_" + std::to_string(family);
  }
}

Json get_snapshot_info(double cpu_percent, const platform::NetIoCounters& io_before, const platform::NetIoCounters& io_after,
                       const Json& mem, const platform::TemperatureMap* temps, const platform::NetIfStatsMap& stats,
                       const platform::NetAddrMap& addrs, std::optional<double> all_total, std::optional<double> all_used,
                       const platform::KernelFiles& files, SnapshotReadings* kept) {
  const fs::path& root = files.root();
  Json info = Json::object();
  const auto now = SnapshotReadings::Clock::now();

  if (mem.is_object()) {
    Json list = Json::array();
    for (const auto& [key, value] : mem.items()) list.push_back(shwtemp(key, value));
    info["mem"] = std::move(list);
  }

  // The readers below throw when a kernel file cannot be read; the section is
  // then left out (disk keeps the partitions read before the failure).
  try {
    const auto find_folders = [&] { return platform::find_cpu_clock_folders(root); };
    const platform::CpuFreq freq = kept ? platform::read_cpu_freq(files, kept->clock_folders.get(now, find_folders))
                                        : platform::read_cpu_freq(files);
    Json list = Json::array();
    list.push_back(shwtemp("total_usage", cpu_percent));
    list.push_back(shwtemp("current_freq", freq.current, freq.max));
    info["cpu"] = std::move(list);
  } catch (const std::exception&) {
  }

  const auto find_busy_file = [&] { return platform::find_amd_gpu_busy_file(root); };
  info["gpu"] = Json::array({shwtemp("gpu_usage", kept ? platform::get_amd_gpu_usage(files, kept->gpu_busy_file.get(now, find_busy_file))
                                                        : platform::get_amd_gpu_usage(files))});

  info["disk"] = Json::array();
  try {
    Json& disk = info["disk"];
    std::vector<platform::Partition> fresh;
    const auto read_partitions = [&] { return platform::read_disk_partitions(root); };
    if (!kept) fresh = read_partitions();
    for (const platform::Partition& p : kept ? kept->partitions.get(now, read_partitions) : fresh) {
      platform::DiskUsage u = platform::read_disk_usage(root, p.mountpoint);
      disk.push_back(shwtemp(p.device + "_total", u.total));
      disk.push_back(shwtemp(p.device + "_used", u.used));
      disk.push_back(shwtemp(p.device + "_percent", u.percent));
      disk.push_back(shwtemp(p.device + "_free", u.free));
    }
    if (all_total && all_used && *all_total != 0) {
      Json all = Json::array({shwtemp("All_total", format_bytes(Json(*all_total))),
                              shwtemp("All_used", format_bytes(Json(*all_used))),
                              shwtemp("All_percent", *all_used / *all_total * 100.0)});
      for (auto& e : all) disk.push_back(std::move(e));
    }
  } catch (const std::exception&) {
  }

  if (temps != nullptr && !temps->empty()) {
    Json& sensors = info["sensors"] = Json::array();
    for (const auto& [chip, entries] : *temps) {
      for (const platform::TempEntry& e : entries) sensors.push_back(shwtemp(chip + "_" + e.label, e.current, e.high, e.critical));
    }
  }

  Json net = Json::array();
  net.push_back(shwtemp("bytes_sent", io_after.bytes_sent));
  net.push_back(shwtemp("bytes_recv", io_after.bytes_recv));
  net.push_back(shwtemp("errin", io_after.errin));
  net.push_back(shwtemp("packets_recv", io_after.packets_recv));
  net.push_back(shwtemp("packets_sent", io_after.packets_sent));
  net.push_back(shwtemp("dropin", io_after.dropin));
  const double upload = static_cast<double>(io_after.bytes_sent) - static_cast<double>(io_before.bytes_sent);
  const double download = static_cast<double>(io_after.bytes_recv) - static_cast<double>(io_before.bytes_recv);
  net.push_back(shwtemp("upload", static_cast<long long>(upload)));
  net.push_back(shwtemp("download", static_cast<long long>(download)));
  net.push_back(shwtemp("upload-KB", bytes_to_speed(upload)));
  net.push_back(shwtemp("download-KB", bytes_to_speed(download)));
  for (const auto& [name, s] : stats) {
    net.push_back(shwtemp(name + "_isup", s.isup));
    net.push_back(shwtemp(name + "_duplex", s.duplex));
    net.push_back(shwtemp(name + "_speed", s.speed));
    net.push_back(shwtemp(name + "_mtu", s.mtu));
  }
  for (const auto& [name, list] : addrs) {
    for (const platform::NetAddress& a : list) {
      const std::string prefix = name + "_" + address_family_word(a.family) + "_";
      if (!a.address.empty()) net.push_back(shwtemp(prefix + "address", a.address));
      if (!a.netmask.empty()) net.push_back(shwtemp(prefix + "netmask", a.netmask));
      if (!a.broadcast.empty()) net.push_back(shwtemp(prefix + "broadcast", a.broadcast));
      if (!a.ptp.empty()) net.push_back(shwtemp(prefix + "ptp", a.ptp));
    }
  }
  info["network"] = std::move(net);

  try {
    const auto read_count = [&] { return platform::count_processes(root); };
    const long long count = kept ? kept->processes.get(now, read_count) : read_count();
    info["process"] = Json::array({shwtemp("total_processes", count)});
  } catch (const std::exception&) {
  }

  return info;
}

Json check_network_links(const platform::NetIfStatsMap& stats, const platform::NetAddrMap& addrs) {
  static constexpr std::array<const char*, 10> prefixes{"以太网", "eth", "enp", "em",  "wlan",
                                                         "wlp",   "wlo", "vmbr", "bond", "br"};
  for (const auto& [name, list] : addrs) {
    const std::string lower = lower_ascii(name);
    bool named = false;
    for (const char* p : prefixes) named = named || lower.rfind(p, 0) == 0;
    const platform::NetIfStats* s = platform::find_if_stats(stats, name);
    if (!named || s == nullptr || !s->isup) continue;
    std::string ip = "NO";
    for (const platform::NetAddress& a : list) {
      if (a.family == platform::kFamilyIpv4) {
        ip = a.address;
        break;
      }
    }
    Json link = Json::object();
    link["接口"] = name;
    link["状态"] = "已连接";
    link["IP地址"] = ip;
    return link;
  }
  return "NO";
}

}  // namespace cs::telemetry
