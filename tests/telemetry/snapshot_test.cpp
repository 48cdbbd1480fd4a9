#include "telemetry/snapshot.h"

#include "machine_tree.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace cs::telemetry {
namespace {

using test::amd_machine;
using test::TempDir;
using test::write_tree;

std::vector<std::string> labels(const Json& section) {
  std::vector<std::string> out;
  for (const Json& e : section) out.push_back(e.at("label").get<std::string>());
  return out;
}

const Json& entry(const Json& section, const std::string& label) {
  for (const Json& e : section) {
    if (e.at("label") == label) return e;
  }
  throw std::runtime_error("no entry " + label);
}

struct Samples {
  platform::NetIoCounters before, after;
  Json mem;
  platform::TemperatureMap temps;
  platform::NetIfStatsMap stats;
  platform::NetAddrMap addrs;
};

Samples samples_of(const std::filesystem::path& root) {
  Samples s;
  s.before = platform::read_net_io_counters(root);
  s.after = s.before;
  s.after.bytes_sent += 2500000;
  s.after.bytes_recv += 999;
  s.mem = platform::read_virtual_memory(root);
  s.temps = platform::read_temperatures(root);
  s.stats = platform::read_net_if_stats(root);
  s.addrs = {
      {"lo", {{AF_INET, "127.0.0.1", "255.0.0.0", "", ""}, {AF_PACKET, "00:00:00:00:00:00", "", "", ""}}},
      {"eth0",
       {{AF_INET, "192.168.1.20", "255.255.255.0", "192.168.1.255", ""},
        {AF_INET6, "fe80::1c2d:3eff:fe4f:5a6b", "ffff:ffff:ffff:ffff::", "", ""},
        {AF_PACKET, "1e:2d:3e:4f:5a:6b", "", "ff:ff:ff:ff:ff:ff", ""}}},
      {"tun0", {{AF_INET, "10.8.0.2", "255.255.255.255", "", "10.8.0.1"}}},
  };
  return s;
}

TEST(Snapshot, SectionsAndLabelsOfAFullMachine) {
  TempDir dir;
  write_tree(dir.path(), amd_machine());
  Samples s = samples_of(dir.path());
  Json info = get_snapshot_info(37.5, s.before, s.after, s.mem, &s.temps, s.stats, s.addrs,
                                2.0 * 1099511627776.0, 1099511627776.0, dir.path());

  std::vector<std::string> sections;
  for (const auto& [name, list] : info.items()) sections.push_back(name);
  EXPECT_EQ(sections, (std::vector<std::string>{"mem", "cpu", "gpu", "disk", "sensors", "network", "process"}));

  EXPECT_EQ(labels(info["mem"]), (std::vector<std::string>{"total", "available", "percent", "used", "free", "active",
                                                           "inactive", "buffers", "cached", "shared", "slab"}));
  EXPECT_EQ(entry(info["mem"], "percent")["current"], 26.4);
  EXPECT_TRUE(entry(info["mem"], "total")["high"].is_null());

  EXPECT_EQ(info["cpu"], Json::parse(R"([
    {"label": "total_usage", "current": 37.5, "high": null, "critical": null},
    {"label": "current_freq", "current": 2700.0, "high": 4700.0, "critical": null}])"));
  EXPECT_EQ(info["gpu"][0]["label"], "gpu_usage");
  EXPECT_EQ(info["gpu"][0]["current"], "17");

  EXPECT_EQ(labels(info["disk"]),
            (std::vector<std::string>{"/dev/nvme0n1p2_total", "/dev/nvme0n1p2_used", "/dev/nvme0n1p2_percent",
                                      "/dev/nvme0n1p2_free", "/dev/nvme0n1p1_total", "/dev/nvme0n1p1_used",
                                      "/dev/nvme0n1p1_percent", "/dev/nvme0n1p1_free", "/dev/sda1_total",
                                      "/dev/sda1_used", "/dev/sda1_percent", "/dev/sda1_free", "All_total",
                                      "All_used", "All_percent"}));
  EXPECT_EQ(entry(info["disk"], "All_total")["current"], "2.0 TB");
  EXPECT_EQ(entry(info["disk"], "All_used")["current"], "1.0 TB");
  EXPECT_EQ(entry(info["disk"], "All_percent")["current"], 50.0);

  EXPECT_EQ(labels(info["sensors"]),
            (std::vector<std::string>{"nvme_Composite", "nvme_Sensor 1", "k10temp_Tctl", "k10temp_Tccd1",
                                      "amdgpu_edge", "acpitz_", "spd5118_"}));
  EXPECT_EQ(entry(info["sensors"], "nvme_Composite"),
            Json::parse(R"({"label": "nvme_Composite", "current": 38.85, "high": 81.85, "critical": 84.85})"));
  EXPECT_TRUE(entry(info["sensors"], "acpitz_")["high"].is_null());

  EXPECT_EQ(labels(info["network"]),
            (std::vector<std::string>{
                "bytes_sent", "bytes_recv", "errin", "packets_recv", "packets_sent", "dropin", "upload", "download",
                "upload-KB", "download-KB", "lo_isup", "lo_duplex", "lo_speed", "lo_mtu", "eth0_isup", "eth0_duplex",
                "eth0_speed", "eth0_mtu", "docker0_isup", "docker0_duplex", "docker0_speed", "docker0_mtu",
                "lo_ipv4_address", "lo_ipv4_netmask", "lo_mac_address", "eth0_ipv4_address", "eth0_ipv4_netmask",
                "eth0_ipv4_broadcast", "eth0_ipv6_address", "eth0_ipv6_netmask", "eth0_mac_address",
                "eth0_mac_broadcast", "tun0_ipv4_address", "tun0_ipv4_netmask", "tun0_ipv4_ptp"}));
  EXPECT_EQ(entry(info["network"], "bytes_sent")["current"], s.after.bytes_sent);
  EXPECT_EQ(entry(info["network"], "upload")["current"], 2500000);
  EXPECT_EQ(entry(info["network"], "download")["current"], 999);
  EXPECT_EQ(entry(info["network"], "upload-KB")["current"], "2.5 MB/s");
  EXPECT_EQ(entry(info["network"], "download-KB")["current"], "999 B/s");
  EXPECT_EQ(entry(info["network"], "eth0_isup")["current"], true);
  EXPECT_EQ(entry(info["network"], "eth0_duplex")["current"], 2);
  EXPECT_EQ(entry(info["network"], "eth0_speed")["current"], 1000);
  EXPECT_EQ(entry(info["network"], "docker0_isup")["current"], false);
  EXPECT_EQ(entry(info["network"], "eth0_mac_address")["current"], "1e:2d:3e:4f:5a:6b");
  EXPECT_EQ(entry(info["network"], "tun0_ipv4_ptp")["current"], "10.8.0.1");

  EXPECT_EQ(info["process"], Json::parse(R"([{"label": "total_processes", "current": 3, "high": null, "critical": null}])"));
}

TEST(Snapshot, CapacityTotalsAndMissingTemperatures) {
  TempDir dir;
  write_tree(dir.path(), amd_machine());
  Samples s = samples_of(dir.path());
  struct Case {
    const char* name;
    std::optional<double> total, used;
    bool with_all;
  };
  const Case cases[] = {
      {"sums of zero (no disk found)", 0.0, 0.0, false},
      {"no sums given", std::nullopt, std::nullopt, false},
      {"sums given", 1073741824.0 * 931.5, 1073741824.0 * 100, true},
  };
  for (const Case& c : cases) {
    Json info = get_snapshot_info(1, s.before, s.after, s.mem, nullptr, s.stats, s.addrs, c.total, c.used, dir.path());
    EXPECT_FALSE(info.contains("sensors")) << c.name;
    EXPECT_EQ(labels(info["disk"]).size(), c.with_all ? 15u : 12u) << c.name;
    if (c.with_all) {
      EXPECT_EQ(entry(info["disk"], "All_total")["current"], "931.5 GB");
    }
  }
  platform::TemperatureMap none;
  Json info = get_snapshot_info(1, s.before, s.after, s.mem, &none, s.stats, s.addrs, 0.0, 0.0, dir.path());
  EXPECT_FALSE(info.contains("sensors"));
}

TEST(Snapshot, AFailingSectionLeavesTheOthers) {
  struct Case {
    const char* name;
    void (*spoil)(test::FileMap&, Json& mem);
    std::vector<std::string> sections;
    std::size_t disk_entries;
  };
  const Case cases[] = {
      {"memory statistics unusable", [](test::FileMap&, Json& mem) { mem = nullptr; },
       {"cpu", "gpu", "disk", "sensors", "network", "process"}, 15},
      {"no CPU clock",
       [](test::FileMap& f, Json&) {
         for (auto it = f.begin(); it != f.end();) {
           it = it->first.rfind("sys/devices/system/cpu", 0) == 0 ? f.erase(it) : std::next(it);
         }
         f["proc/cpuinfo"] = "processor\t: 0\n";
       },
       {"mem", "gpu", "disk", "sensors", "network", "process"}, 15},
      {"second mount point unreadable", [](test::FileMap& f, Json&) { f.erase("boot/efi/.keep"); },
       {"mem", "cpu", "gpu", "disk", "sensors", "network", "process"}, 4},
      {"no mount table", [](test::FileMap& f, Json&) { f.erase("proc/filesystems"); },
       {"mem", "cpu", "gpu", "disk", "sensors", "network", "process"}, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test::FileMap files = amd_machine();
    write_tree(dir.path(), files);
    Samples s = samples_of(dir.path());
    test::FileMap spoiled = files;
    c.spoil(spoiled, s.mem);
    std::filesystem::remove_all(dir.path() / "sys");
    std::filesystem::remove_all(dir.path() / "proc");
    std::filesystem::remove_all(dir.path() / "boot");
    write_tree(dir.path(), spoiled);
    Json info = get_snapshot_info(5, s.before, s.after, s.mem, &s.temps, s.stats, s.addrs, 10.0, 5.0, dir.path());
    std::vector<std::string> sections;
    for (const auto& [name, list] : info.items()) sections.push_back(name);
    EXPECT_EQ(sections, c.sections) << c.name;
    EXPECT_EQ(info["disk"].size(), c.disk_entries) << c.name;
  }
  // No process table: everything but the process section.
  TempDir dir;
  write_tree(dir.path(), amd_machine());
  Samples s = samples_of(dir.path());
  Json info = get_snapshot_info(5, s.before, s.after, s.mem, &s.temps, s.stats, s.addrs, 10.0, 5.0,
                                dir.path() / "nowhere");
  EXPECT_FALSE(info.contains("process"));
  EXPECT_FALSE(info.contains("cpu"));
  EXPECT_TRUE(info.contains("network"));
  EXPECT_EQ(info["gpu"][0]["current"], 0);
}

TEST(Snapshot, KeptReadingsAreTakenAgainOnlyWhenDue) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::chrono::seconds period;
    long long processes_after;
    std::size_t disk_entries_after;  // four per partition
    double clock_after;              // MHz, the mean over the clock folders
  };
  // Between the two snapshots a process starts, a disk is unmounted, a CPU
  // clock folder appears and the first CPU's clock rises.
  const Case cases[] = {
      {"within the period: as first read, the clocks of the known folders fresh", 3600s, 3, 12, 3000.0},
      {"period passed: all seen", 0s, 4, 8, 3200.0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test::FileMap files = amd_machine();
    write_tree(dir.path(), files);
    Samples s = samples_of(dir.path());
    SnapshotReadings kept{PeriodicReading<long long>(c.period), PeriodicReading<std::vector<platform::Partition>>(c.period),
                          PeriodicReading<std::vector<std::filesystem::path>>(c.period)};
    auto snapshot = [&] {
      return get_snapshot_info(1, s.before, s.after, s.mem, nullptr, s.stats, s.addrs, std::nullopt, std::nullopt,
                               dir.path(), &kept);
    };
    Json first = snapshot();
    EXPECT_EQ(first["process"][0]["current"], 3) << c.name;
    EXPECT_EQ(first["disk"].size(), 12u) << c.name;
    EXPECT_DOUBLE_EQ(entry(first["cpu"], "current_freq")["current"].get<double>(), 2700.0) << c.name;

    std::string& mounts = files["proc/self/mounts"];
    mounts.erase(mounts.find("/dev/sda1"));
    write_tree(dir.path(), {{"proc/77/comm", "make\n"},
                            {"proc/self/mounts", mounts},
                            {"sys/devices/system/cpu/cpufreq/policy0/scaling_cur_freq", "3000000\n"},
                            {"sys/devices/system/cpu/cpufreq/policy2/scaling_cur_freq", "3600000\n"}});
    Json second = snapshot();
    EXPECT_EQ(second["process"][0]["current"], c.processes_after) << c.name;
    EXPECT_EQ(second["disk"].size(), c.disk_entries_after) << c.name;
    EXPECT_DOUBLE_EQ(entry(second["cpu"], "current_freq")["current"].get<double>(), c.clock_after) << c.name;
  }
}

TEST(Snapshot, ConnectedInterfaceChoice) {
  auto up = [](bool isup) { return platform::NetIfStats{isup, 2, 1000, 1500}; };
  platform::NetAddress v4{AF_INET, "192.168.1.20", "255.255.255.0", "", ""};
  platform::NetAddress v4b{AF_INET, "10.0.0.7", "255.0.0.0", "", ""};
  platform::NetAddress v6{AF_INET6, "fe80::1", "ffff:ffff:ffff:ffff::", "", ""};
  struct Case {
    const char* name;
    platform::NetIfStatsMap stats;
    platform::NetAddrMap addrs;
    Json expected;
  };
  auto link = [](const char* name, const char* ip) {
    Json j = Json::object();
    j["接口"] = name;
    j["状态"] = "已连接";
    j["IP地址"] = ip;
    return j;
  };
  const Case cases[] = {
      {"first qualifying interface wins",
       {{"enp3s0", up(true)}, {"wlp2s0", up(true)}},
       {{"enp3s0", {v6, v4}}, {"wlp2s0", {v4b}}},
       link("enp3s0", "192.168.1.20")},
      {"loopback, docker and tunnels never qualify",
       {{"lo", up(true)}, {"docker0", up(true)}, {"tun0", up(true)}, {"eth1", up(true)}},
       {{"lo", {v4}}, {"docker0", {v4}}, {"tun0", {v4}}, {"eth1", {v4b}}},
       link("eth1", "10.0.0.7")},
      {"down or without state is skipped",
       {{"eth0", up(false)}, {"br-5f3a", up(true)}},
       {{"eth0", {v4}}, {"wlan0", {v4}}, {"br-5f3a", {v4b}}},
       link("br-5f3a", "10.0.0.7")},
      {"first qualifying one without IPv4 is still taken",
       {{"wlp2s0", up(true)}, {"bond0", up(true)}},
       {{"wlp2s0", {v6}}, {"bond0", {v4}}},
       link("wlp2s0", "NO")},
      {"names compared in lower case", {{"ETH0", up(true)}}, {{"ETH0", {v4}}}, link("ETH0", "192.168.1.20")},
      {"nothing qualifies", {{"lo", up(true)}, {"docker0", up(true)}}, {{"lo", {v4}}, {"docker0", {v4}}}, "NO"},
  };
  for (const Case& c : cases) EXPECT_EQ(check_network_links(c.stats, c.addrs), c.expected) << c.name;
}

TEST(Snapshot, FamilyWords) {
  const std::pair<int, const char*> words[] = {
      {AF_INET, "ipv4"}, {AF_INET6, "ipv6"}, {AF_PACKET, "mac"}, {AF_UNIX, "unknown_af_unix"}, {99, "unknown_99"}};
  for (const auto& [family, word] : words) EXPECT_EQ(address_family_word(family), word) << family;
}

}  // namespace
}  // namespace cs::telemetry
