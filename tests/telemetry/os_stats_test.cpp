#include "platform/os_counters.h"

#include "machine_tree.h"
#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>

namespace cs::telemetry {
namespace {

using test::amd_machine;
using test::TempDir;
using test::write_tree;

TEST(KernelStats, CpuLoadBetweenTwoReadings) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> before, after;
    double percent;
  };
  const Case cases[] = {
      {"half busy", {100, 0, 100, 800, 0, 0, 0, 0, 0, 0}, {150, 0, 150, 900, 0, 0, 0, 0, 0, 0}, 50.0},
      {"iowait counts as idle", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {10, 0, 0, 60, 30, 0, 0, 0, 0, 0}, 10.0},
      {"guest time is inside user time", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {30, 0, 0, 70, 0, 0, 0, 0, 30, 0}, 30.0},
      {"no time passed", {5, 0, 5, 5, 0, 0, 0, 0, 0, 0}, {5, 0, 5, 5, 0, 0, 0, 0, 0, 0}, 0.0},
      {"rounded to one decimal", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 2, 0, 0, 0, 0, 0, 0}, 33.3},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(platform::cpu_percent_between(platform::CpuTimes{c.before}, platform::CpuTimes{c.after}), c.percent) << c.name;
  }
}

// Size, used and available bytes of the file system holding path, as df gives them.
struct DfReading {
  std::uint64_t size = 0, used = 0, avail = 0;
};
std::optional<DfReading> df_reading(const std::filesystem::path& path) {
  platform::ProgramResult r = platform::run_program({"df", "-B1", "--output=size,used,avail", path.string()});
  if (!r.exited_ok()) return std::nullopt;
  std::istringstream lines(r.out);
  std::string header;
  DfReading d;
  if (!std::getline(lines, header) || !(lines >> d.size >> d.used >> d.avail)) return std::nullopt;
  return d;
}

TEST(KernelStats, ReadsTheFixtureMachine) {
  TempDir dir;
  write_tree(dir.path(), amd_machine());

  platform::CpuTimes t = platform::read_cpu_times(dir.path());
  ASSERT_EQ(t.fields.size(), 10u);
  EXPECT_EQ(t.fields[3], 46828483u);

  platform::CpuFreq freq = platform::read_cpu_freq(dir.path());
  EXPECT_DOUBLE_EQ(freq.current, 2700.0);
  EXPECT_DOUBLE_EQ(freq.max, 4700.0);

  Json mem = platform::read_virtual_memory(dir.path());
  std::vector<std::string> keys;
  for (const auto& [k, v] : mem.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"total", "available", "percent", "used", "free", "active", "inactive",
                                            "buffers", "cached", "shared", "slab"}));
  EXPECT_EQ(mem["total"], 16303404LL * 1024);
  EXPECT_EQ(mem["available"], 12000000LL * 1024);
  EXPECT_DOUBLE_EQ(mem["percent"].get<double>(), 26.4);
  EXPECT_EQ(mem["used"], (16303404LL - 8123456 - 3456789 - 300000 - 234567) * 1024);
  EXPECT_EQ(mem["cached"], (3456789LL + 300000) * 1024);
  EXPECT_EQ(mem["shared"], 345678LL * 1024);
  EXPECT_EQ(mem["slab"], 456789LL * 1024);

  platform::NetIoCounters io = platform::read_net_io_counters(dir.path());
  EXPECT_EQ(io.bytes_recv, 123456u + 987654321u);
  EXPECT_EQ(io.bytes_sent, 123456u + 123456789u + 5000u);
  EXPECT_EQ(io.packets_recv, 654421u);
  EXPECT_EQ(io.packets_sent, 321140u);
  EXPECT_EQ(io.errin, 2u);
  EXPECT_EQ(io.dropin, 5u);
  EXPECT_EQ(io.dropout, 1u);
  // The same lines, one interface at a time.
  const platform::NetIoByInterface each = platform::read_net_io_by_interface(dir.path());
  ASSERT_EQ(each.size(), 3u);
  EXPECT_EQ(each[1].first, "eth0");
  EXPECT_EQ(each[1].second.bytes_recv, 987654321u);
  EXPECT_EQ(each[1].second.bytes_sent, 123456789u);
  EXPECT_EQ(each[2].first, "docker0");
  EXPECT_EQ(each[2].second.bytes_sent, 5000u);
  EXPECT_EQ(platform::sum_net_io(each).packets_sent, io.packets_sent);

  platform::NetIfStatsMap stats = platform::read_net_if_stats(dir.path());
  ASSERT_EQ(stats.size(), 3u);
  EXPECT_EQ(stats[0].first, "lo");
  EXPECT_TRUE(stats[0].second.isup);
  EXPECT_EQ(stats[0].second.mtu, 65536);
  EXPECT_EQ(stats[1].first, "eth0");
  EXPECT_TRUE(stats[1].second.isup);
  EXPECT_EQ(stats[1].second.duplex, 2);
  EXPECT_EQ(stats[1].second.speed, 1000);
  EXPECT_EQ(stats[2].first, "docker0");
  EXPECT_FALSE(stats[2].second.isup);
  EXPECT_EQ(stats[2].second.duplex, 0);
  EXPECT_EQ(stats[2].second.speed, 0);

  platform::TemperatureMap temps = platform::read_temperatures(dir.path());
  std::vector<std::string> chips;
  for (const auto& [chip, entries] : temps) chips.push_back(chip);
  EXPECT_EQ(chips, (std::vector<std::string>{"nvme", "k10temp", "amdgpu", "acpitz", "spd5118"}));
  ASSERT_EQ(temps[0].second.size(), 2u);
  EXPECT_EQ(temps[0].second[0].label, "Composite");
  EXPECT_DOUBLE_EQ(temps[0].second[0].current, 38.85);
  EXPECT_DOUBLE_EQ(*temps[0].second[0].high, 81.85);
  EXPECT_DOUBLE_EQ(*temps[0].second[0].critical, 84.85);
  EXPECT_FALSE(temps[0].second[1].high.has_value());
  EXPECT_EQ(temps[3].second[0].label, "");
  EXPECT_DOUBLE_EQ(*temps[3].second[0].critical, 105.0);

  std::vector<platform::Partition> parts = platform::read_disk_partitions(dir.path());
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].device, "/dev/nvme0n1p2");
  EXPECT_EQ(parts[0].mountpoint, "/");
  EXPECT_EQ(parts[1].mountpoint, "/boot/efi");
  EXPECT_EQ(parts[2].mountpoint, "/mnt/data disk");
  // The real file system under the fixture, against df's reading of it. Others
  // write to it meanwhile, so used and free may move by a little.
  platform::DiskUsage usage = platform::read_disk_usage(dir.path(), parts[2].mountpoint);
  const std::optional<DfReading> df = df_reading(dir.path() / "mnt/data disk");
  ASSERT_TRUE(df) << "df could not read the fixture's file system";
  const auto near = [](std::uint64_t a, std::uint64_t b) {
    return (a > b ? a - b : b - a) <= (std::uint64_t{64} << 20);
  };
  EXPECT_GT(usage.total, 0u);
  EXPECT_EQ(usage.total, df->size);
  EXPECT_TRUE(near(usage.used, df->used)) << usage.used << " against df's " << df->used;
  EXPECT_TRUE(near(usage.free, df->avail)) << usage.free << " against df's " << df->avail;
  const double df_percent = 100.0 * static_cast<double>(df->used) / static_cast<double>(df->used + df->avail);
  EXPECT_LE(std::abs(usage.percent - df_percent), 0.5) << usage.percent << " against df's " << df_percent;

  EXPECT_EQ(platform::count_processes(dir.path()), 3);
}

TEST(KernelStats, OddOrMissingFilesGiveAnError) {
  struct Case {
    const char* name;
    const char* file;
    const char* text;  // nullptr: the file is missing
    void (*read)(const std::filesystem::path&);
  };
  const Case cases[] = {
      {"no /proc/stat", "proc/stat", nullptr, [](const std::filesystem::path& r) { platform::read_cpu_times(r); }},
      {"no cpu line", "proc/stat", "intr 1 2\n", [](const std::filesystem::path& r) { platform::read_cpu_times(r); }},
      {"short cpu line", "proc/stat", "cpu 1 2\n", [](const std::filesystem::path& r) { platform::read_cpu_times(r); }},
      {"meminfo without totals", "proc/meminfo", "Buffers: 1 kB\n",
       [](const std::filesystem::path& r) { platform::read_virtual_memory(r); }},
      {"cut net/dev line", "proc/net/dev", "h\nh\n  eth0: 1 2 3\n",
       [](const std::filesystem::path& r) { platform::read_net_io_counters(r); }},
      {"no /proc/filesystems", "proc/filesystems", nullptr,
       [](const std::filesystem::path& r) { platform::read_disk_partitions(r); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test::FileMap files = amd_machine();
    if (c.text == nullptr) {
      files.erase(c.file);
    } else {
      files[c.file] = c.text;
    }
    write_tree(dir.path(), files);
    EXPECT_ANY_THROW(c.read(dir.path())) << c.name;
  }
}

TEST(KernelStats, ClockFallsBackToCpuinfoAndFailsWithoutEither) {
  TempDir dir;
  test::FileMap files = amd_machine();
  for (auto it = files.begin(); it != files.end();) {
    it = it->first.rfind("sys/devices/system/cpu", 0) == 0 ? files.erase(it) : std::next(it);
  }
  write_tree(dir.path(), files);
  platform::CpuFreq freq = platform::read_cpu_freq(dir.path());
  EXPECT_DOUBLE_EQ(freq.current, 3900.0);
  EXPECT_DOUBLE_EQ(freq.max, 0.0);
  std::filesystem::remove(dir.path() / "proc/cpuinfo");
  EXPECT_ANY_THROW(platform::read_cpu_freq(dir.path()));
}

TEST(KernelStats, PartitionsFallBackToProcMountsAndFailWithoutEither) {
  TempDir dir;
  test::FileMap files = amd_machine();
  files["proc/mounts"] = files.at("proc/self/mounts");
  files.erase("proc/self/mounts");
  write_tree(dir.path(), files);
  const std::vector<platform::Partition> parts = platform::read_disk_partitions(dir.path());
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[2].mountpoint, "/mnt/data disk");
  std::filesystem::remove(dir.path() / "proc/mounts");
  EXPECT_ANY_THROW(platform::read_disk_partitions(dir.path()));
}

TEST(KernelStats, LoopbackAddressFromTheKernel) {
  platform::NetAddrMap addrs = platform::read_net_if_addrs();
  bool found = false;
  for (const auto& [name, list] : addrs) {
    for (const platform::NetAddress& a : list) {
      if (name == "lo" && a.family == AF_INET) {
        EXPECT_EQ(a.address, "127.0.0.1");
        EXPECT_EQ(a.netmask, "255.0.0.0");
        found = true;
      }
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace cs::telemetry
