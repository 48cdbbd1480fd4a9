#include "telemetry/storage_probes.h"
#include "platform/kernel_readers.h"

#include "tool_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace cs::telemetry {
namespace {

using test::ToolRig;
using test::write_text;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

Json sorted_by_used(Json list) {
  std::sort(list.begin(), list.end(), [](const Json& a, const Json& b) { return a["used"] < b["used"]; });
  return list;
}

TEST(StorageProbes, ListsNvmeNamespacesAndInternalSpinningDisks) {
  ToolRig rig;
  for (const char* n : {"nvme0n1", "nvme0n2", "nvme1n1", "nvme0c0n1", "loop0", "zram0", "vda", "sda1x"}) rig.add_block(n);
  rig.add_block("sda", "1\n", "0\n");     // internal HDD
  rig.add_block("sdab", " 1 \n", "0");    // blanks around the flags
  rig.add_block("sdb", "0\n", "0\n");     // SATA SSD
  rig.add_block("sdc", "1\n", "1\n");     // removable
  rig.add_block("sdd", nullptr, "0\n");   // flags unreadable

  auto nvme = platform::get_nvme_devices(rig.root);
  std::sort(nvme.begin(), nvme.end());
  EXPECT_EQ(nvme, (std::vector<std::string>{"nvme0n1", "nvme0n2", "nvme1n1"}));

  CaptureStdout();
  auto hdd = platform::get_hdd_devices(rig.root);
  const std::string out = GetCapturedStdout();
  std::sort(hdd.begin(), hdd.end());
  EXPECT_EQ(hdd, (std::vector<std::string>{"sda", "sdab"}));
  EXPECT_NE(out.find("无法读取设备 sdd 的属性："), std::string::npos) << out;
}

TEST(StorageProbes, TwoNamespacesOfOneDriveGiveTwoEntries) {
  ToolRig rig;
  rig.add_block("nvme0n1");
  rig.add_block("nvme0n2");
  rig.smart_output("nvme0n1", "nvme_38.txt");
  rig.smart_output("nvme0n2", "nvme_45.txt");
  rig.mount("/dev/nvme0n1p1", "/boot/efi", 1000, 100);
  rig.mount("/dev/nvme0n1p2", "/", 9000, 2900);
  rig.mount("/dev/nvme0n2p1", "/data", 4000, 3000);

  CaptureStdout();
  Json ssd = get_ssd_disk_temperature({rig.root, rig.resources});
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(out, "");
  EXPECT_EQ(sorted_by_used(ssd), Json::parse(R"([
    {"device": "nvme0", "temperature": 38, "used": 30.0, "total used": 3000, "total size": 10000},
    {"device": "nvme0", "temperature": 45, "used": 75.0, "total used": 3000, "total size": 4000}])"));

  const std::string tool = std::filesystem::absolute(rig.resources / "bin/linux/smartctl").string();
  auto calls = rig.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "sudo " + tool + " -A /dev/nvme0n1"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "df -B1 /boot/efi"), calls.end());
  EXPECT_EQ(rig.count_calls("smartctl"), 2u);
}

TEST(StorageProbes, OneFailingNvmeDriveEmptiesTheList) {
  ToolRig rig;
  rig.add_block("nvme0n1");
  rig.add_block("nvme1n1");
  rig.smart_output("nvme0n1", "nvme_38.txt");
  rig.smart_output("nvme1n1", "nvme_failed.txt", 4);
  rig.mount("/dev/nvme0n1p2", "/", 9000, 2900);

  StorageProbeEnv env{rig.root, rig.resources};
  int drives_done = 0;
  env.after_each_drive = [&drives_done] { ++drives_done; };
  CaptureStdout();
  Json ssd = get_ssd_disk_temperature(env);
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(ssd, Json::array());
  EXPECT_EQ(drives_done, 2) << "the failing drive is done too";
  EXPECT_NE(out.find("错误：smartctl 7.3 2022-02-28"), std::string::npos) << out;
  EXPECT_NE(out.find("NVMe Status 0x4002\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("未找到SSD温度数据"), std::string::npos) << out;
}

TEST(StorageProbes, NoNvmeTemperatureSaysSo) {
  struct Case {
    const char* name;
    bool drive;
  };
  for (const Case& c : {Case{"no NVMe drive", false}, Case{"no temperature line", true}}) {
    ToolRig rig;
    if (c.drive) {
      rig.add_block("nvme0n1");
      rig.smart_output("nvme0n1", "garbage.txt");
    }
    CaptureStdout();
    Json ssd = get_ssd_disk_temperature({rig.root, rig.resources});
    EXPECT_EQ(GetCapturedStdout(), "未找到SSD温度数据\n") << c.name;
    EXPECT_EQ(ssd, Json::array()) << c.name;
  }
}

TEST(StorageProbes, SpinningDisksAreProbedOneByOne) {
  ToolRig rig;
  rig.add_block("sda", "1\n", "0\n");
  rig.add_block("sdb", "1\n", "0\n");
  rig.add_block("sdc", "1\n", "0\n");
  rig.add_block("sdd", "1\n", "0\n");
  rig.smart_output("sda", "hdd_34.txt");
  rig.smart_output("sdb", "hdd_failing.txt");
  rig.smart_output("sdc", "hdd_34.txt", 2);
  rig.smart_output("sdd", "garbage.txt");
  rig.mount("/dev/sda1", "/srv", 4000, 1000);
  rig.mount("/dev/sda2", "/home", 6000, 2333);

  CaptureStdout();
  Json hdd = get_hdd_disk_temperature({rig.root, rig.resources});
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(hdd, Json::parse(R"([
    {"device": "sda", "temperature": 34, "used": 33.33, "total used": 3333, "total size": 10000}])"));
  EXPECT_NE(out.find("设备 sdc 获取失败，错误：smartctl 7.3"), std::string::npos) << out;
  EXPECT_EQ(out.find("sdb"), std::string::npos) << out;
  EXPECT_EQ(out.find("sdd"), std::string::npos) << out;
}

TEST(StorageProbes, MissingSmartToolFailsOnlyWhenThereIsADrive) {
  ToolRig rig;
  std::filesystem::remove(rig.resources / "bin/linux/smartctl");
  const std::string expected =
      "smartctl not found at " + std::filesystem::absolute(rig.resources / "bin/linux/smartctl").string();

  CaptureStdout();
  EXPECT_EQ(get_hdd_disk_temperature({rig.root, rig.resources}), Json::array());
  GetCapturedStdout();

  rig.add_block("sda", "1\n", "0\n");
  rig.add_block("nvme0n1");
  for (auto probe : {&get_ssd_disk_temperature, &get_hdd_disk_temperature}) {
    try {
      probe({rig.root, rig.resources});
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
  EXPECT_EQ(rig.count_calls("sudo"), 0u);
}

// Drives whose temperature the kernel publishes (an NVMe controller's monitor,
// drivetemp for a SATA disk) are not given to the SMART tool at all; the others
// are, with its rules. Without the tool, only the kernel's drives are listed.
TEST(StorageProbes, KernelTemperaturesComeFirstAndTheToolOnlyForTheRest) {
  ToolRig rig;
  rig.add_block("nvme0n1");
  rig.add_block("nvme1n1");
  rig.add_block("nvme2n1");
  rig.add_block("sda", "1\n", "0\n");
  rig.add_block("sdb", "1\n", "0\n");
  rig.add_block("sdc", "1\n", "0\n");
  const std::filesystem::path block = rig.root / "sys/block";
  std::filesystem::create_directories(block / "nvme0n1/device/hwmon3");
  write_text(block / "nvme0n1/device/hwmon3/temp1_input", "38850\n");           // 38.85 °C
  std::filesystem::create_directories(block / "nvme2n1/device/hwmon5");
  write_text(block / "nvme2n1/device/hwmon5/temp1_input", "warm\n");            // not a number
  std::filesystem::create_directories(block / "sda/device/hwmon/hwmon4");
  write_text(block / "sda/device/hwmon/hwmon4/temp1_input", "41000\n");
  std::filesystem::create_directories(block / "sdc/device/hwmon/hwmon6");         // a monitor without a reading
  rig.smart_output("nvme1n1", "nvme_45.txt");
  rig.smart_output("nvme2n1", "nvme_38.txt");
  rig.smart_output("sdb", "hdd_34.txt");
  rig.smart_output("sdc", "hdd_34.txt");
  rig.mount("/dev/nvme0n1p1", "/", 1000, 250);

  StorageProbeEnv env{rig.root, rig.resources};
  int drives_done = 0;
  env.after_each_drive = [&drives_done] { ++drives_done; };
  CaptureStdout();
  const Json ssd = get_ssd_disk_temperature(env);
  const Json hdd = get_hdd_disk_temperature(env);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(drives_done, 6) << "every drive, read by the kernel or the tool, is progress";
  std::map<std::string, long long> by_device;
  for (const Json* list : {&ssd, &hdd}) {
    for (const Json& e : *list) by_device[e["device"]] = e["temperature"];
  }
  EXPECT_EQ(by_device, (std::map<std::string, long long>{{"nvme0", 39}, {"nvme1", 45}, {"nvme2", 38}, {"sda", 41},
                                                         {"sdb", 34}, {"sdc", 34}}));
  EXPECT_EQ(ssd.at(0)["used"], 25.0) << "the kernel's drive keeps its usage";
  const auto calls = rig.calls();
  for (const char* dev : {"nvme0n1", "sda"}) {
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [&](const std::string& l) { return l.find("/dev/" + std::string(dev)) != std::string::npos; }),
              0)
        << dev << " was given to the tool";
  }
  EXPECT_EQ(rig.count_calls("smartctl"), 4u);

  std::filesystem::remove(rig.resources / "bin/linux/smartctl");
  std::filesystem::remove_all(block / "nvme1n1");
  std::filesystem::remove_all(block / "nvme2n1");
  std::filesystem::remove_all(block / "sdb");
  std::filesystem::remove_all(block / "sdc");
  CaptureStdout();
  EXPECT_EQ(get_ssd_disk_temperature({rig.root, rig.resources}).size(), 1u) << "no tool needed";
  EXPECT_EQ(get_hdd_disk_temperature({rig.root, rig.resources}).size(), 1u);
  GetCapturedStdout();
}

// In a service that can gain no privileges the tool runs directly; otherwise
// through sudo, as from the source tree.
TEST(StorageProbes, TheToolRunsThroughSudoOnlyWhereSudoCanWork) {
  for (const SmartToolStart start : {SmartToolStart::through_sudo, SmartToolStart::direct}) {
    ToolRig rig;
    rig.add_block("nvme0n1");
    rig.add_block("sda", "1\n", "0\n");
    rig.smart_output("nvme0n1", "nvme_38.txt");
    rig.smart_output("sda", "hdd_34.txt");
    StorageProbeEnv env{rig.root, rig.resources};
    env.smart_start = start;
    CaptureStdout();
    EXPECT_EQ(get_ssd_disk_temperature(env).at(0)["temperature"], 38);
    EXPECT_EQ(get_hdd_disk_temperature(env).at(0)["temperature"], 34);
    GetCapturedStdout();
    EXPECT_EQ(rig.count_calls("smartctl"), 2u);
    EXPECT_EQ(rig.count_calls("sudo"), start == SmartToolStart::through_sudo ? 2u : 0u);
  }
}

TEST(StorageProbes, UsageOfADevicesFileSystems) {
  ToolRig rig;
  rig.mount("/dev/sda1", "/srv", 4000, 1000);
  rig.mount("/dev/sdab1", "/backup", 6000, 3000);   // sda also selects sdab
  rig.mount("/dev/sdc1", "/mnt/a", 1000, 500);
  rig.mount("/dev/sdc1", "/mnt/b", 1000, 500);      // a second mount counts twice
  // Listed, but df cannot say anything about it any more.
  std::ofstream(rig.dfdir / "list.txt", std::ios::app) << "/dev/sde1  /gone  1%\n";
  struct Case {
    const char* dev;
    Json expected;
    const char* message;
  };
  const Case cases[] = {
      {"sda", Json::parse(R"({"usage percent": 40.0, "total used": 4000, "total size": 10000})"), ""},
      {"sdc", Json::parse(R"({"usage percent": 50.0, "total used": 1000, "total size": 2000})"), ""},
      {"sdx", Json::parse(R"({"usage percent": 0, "total used": 0, "total size": 0})"), ""},
      {"sde", Json::parse(R"({"usage percent": 0, "total used": 0, "total size": 0})"),
       "Error calculating usage for sde: df exited with status 1\n"},
  };
  // df ends with status 1 when any mount (here an unrelated one) cannot be
  // read; what it listed still counts.
  for (const char* listing_status : {"0", "1"}) {
    write_text(rig.dfdir / "list.rc", listing_status);
    for (const Case& c : cases) {
      CaptureStdout();
      Json usage = get_disk_usage_percent(c.dev);
      EXPECT_EQ(GetCapturedStdout(), c.message) << c.dev << ", listing status " << listing_status;
      EXPECT_EQ(usage, c.expected) << c.dev << ", listing status " << listing_status;
    }
  }
}

TEST(StorageProbes, HangingToolsAreCutOffAtTheirTimeLimit) {
  ToolRig rig;
  rig.add_block("nvme0n1");
  rig.add_block("sda", "1\n", "0\n");
  rig.add_block("sdb", "1\n", "0\n");
  for (const char* dev : {"nvme0n1", "sda"}) {
    rig.smart_output(dev, "nvme_38.txt");
    write_text(rig.smart / (std::string(dev) + ".sleep"), "30");
  }
  rig.smart_output("sdb", "hdd_34.txt");
  StorageProbeEnv env{rig.root, rig.resources};
  env.smartctl_limits.time_limit = std::chrono::milliseconds(300);

  CaptureStdout();
  const auto start = std::chrono::steady_clock::now();
  Json ssd = get_ssd_disk_temperature(env);
  Json hdd = get_hdd_disk_temperature(env);
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string out = GetCapturedStdout();
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(ssd, Json::array()) << "a hanging NVMe probe fails the list like any failing one";
  EXPECT_NE(out.find("错误："), std::string::npos) << out;
  ASSERT_EQ(hdd.size(), 1u) << out;
  EXPECT_EQ(hdd[0]["device"], "sdb");
  EXPECT_NE(out.find("设备 sda 获取失败，错误："), std::string::npos) << out;
  EXPECT_NE(out.find("took longer than 300 ms"), std::string::npos) << out;
}

}  // namespace
}  // namespace cs::telemetry
