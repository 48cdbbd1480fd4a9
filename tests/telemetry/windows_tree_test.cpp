#include "telemetry/windows_tree.h"

#include "support/windows_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cs::telemetry {
namespace {

using namespace std::chrono_literals;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using Nodes = std::vector<HardwareNode>;

using test::amd_laptop_nodes;
using test::hdd;
using test::intel_desktop_nodes;
using test::nvme_drive;
using test::sata_ssd;
const Json ethernet_link = test::ethernet_link();

Json tree_of(const Nodes& nodes, WindowsTreeState& state, std::string* printed = nullptr) {
  RepeatFilter notices;
  CaptureStdout();
  Json tree = build_hardware_tree(nodes, state, notices);
  const std::string out = GetCapturedStdout();
  if (printed) *printed = out;
  return tree;
}

TEST(WindowsTree, IntelMachineFlatTable) {
  WindowsTreeState state;
  std::string printed;
  const Json tree = tree_of(intel_desktop_nodes(), state, &printed);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(state.machine, MachineKind::intel);

  const Json flat = system_info_win(tree, state, 7.5, ethernet_link);
  const Json want = Json::parse(R"({
    "motherboard_temperature": 99.0, "cpu_temperature": 52.0, "gpu_temperature": 48.5, "cpu_power": 35.25,
    "net_ip_address": "192.168.1.20", "gpu_core": 0, "gpu_power": 3.5, "memory_usage": 41.5,
    "memory_Temperature": 44.0, "net_download_speed": 34000.0, "net_upload_speed": 1200.0,
    "storage_ssd": [
      {"path": "", "options": "", "model": "Samsung SSD 980 PRO 1TB", "type": "ssd", "health": "",
       "temperature": 41.0, "used": 57.1}],
    "storage_hdd": [
      {"path": "", "options": "", "model": "CT500MX500SSD1", "type": "hdd", "health": "",
       "temperature": 33.0, "used": 20.0},
      {"path": "", "options": "", "model": "WDC WD20EZRZ", "type": "hdd", "health": "",
       "temperature": 0, "used": ""}],
    "cpu_percent": 7.5})");
  EXPECT_EQ(flat, want);
  EXPECT_EQ(flat.dump(), want.dump());  // the fourteen keys in their order
}

TEST(WindowsTree, AmdMachineFlatTableWithNullsAndMissingGroups) {
  WindowsTreeState state;
  const Json tree = tree_of(amd_laptop_nodes(), state);
  EXPECT_EQ(state.machine, MachineKind::amd);
  EXPECT_TRUE(tree["Memory"]["Total Memory"]["Load"]["Memory"].is_null());

  const Json flat = system_info_win(tree, state, 3.0, "NO");
  EXPECT_EQ(flat["cpu_temperature"], 61.25);
  EXPECT_EQ(flat["cpu_power"], 28.0);
  EXPECT_EQ(flat["gpu_temperature"], 55.0);
  EXPECT_EQ(flat["gpu_core"], 17.0);
  EXPECT_EQ(flat["gpu_power"], 9.5);
  EXPECT_EQ(flat["memory_usage"], Json(0.0));  // null reading
  EXPECT_TRUE(flat["memory_usage"].is_number_float());
  EXPECT_EQ(flat["memory_Temperature"], Json(0));
  EXPECT_EQ(flat["motherboard_temperature"], Json(0));  // no Motherboard group
  EXPECT_EQ(flat["net_ip_address"], "NO");
  EXPECT_EQ(flat["net_download_speed"], Json(0));
  EXPECT_EQ(flat["net_upload_speed"], Json(0));
  EXPECT_EQ(flat["storage_ssd"], Json::array());
  EXPECT_EQ(flat.size(), 14u);
}

TEST(WindowsTree, MachineKindFollowsTheLastGpuAndPersists) {
  WindowsTreeState state;
  Nodes both = intel_desktop_nodes();
  both.push_back(amd_laptop_nodes()[1]);  // a discrete AMD card after the Intel graphics
  tree_of(both, state);
  EXPECT_EQ(state.machine, MachineKind::amd);

  // Neither a GPU-less cycle nor odd group names change it.
  tree_of({{"Cpu", "x", "/cpu", {}, {}}, {"", "x", "/", {}, {}}, {"Gpu", "x", "/gpu", {}, {}}}, state);
  EXPECT_EQ(state.machine, MachineKind::amd);
  tree_of({{"GpuIntel", "Intel Arc", "/gpu-intel/0", {}, {}}}, state);
  EXPECT_EQ(state.machine, MachineKind::intel);
}

TEST(WindowsTree, NoMachineKindYetStillGivesTheCpuValues) {
  struct Case {
    const char* name;
    Nodes nodes;
    Json cpu_temperature, cpu_power;
  };
  const std::vector<Case> cases = {
      {"Intel names", {{"Cpu", "i5", "/intelcpu/0", {{"Temperature", "CPU Package", 50.0}, {"Power", "CPU Package", 20.0}}, {}}},
       50.0, 20.0},
      {"AMD names", {{"Cpu", "r7", "/amdcpu/0", {{"Temperature", "Core (Tctl/Tdie)", 60.0}, {"Power", "Package", 25.0}}, {}}},
       60.0, 25.0},
      {"no Cpu group", {{"GpuNvidia", "RTX", "/gpu-nvidia/0", {{"Load", "GPU Core", 90.0}}, {}}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsTreeState state;
    const Json flat = system_info_win(tree_of(c.nodes, state), state, 1.0, ethernet_link);
    EXPECT_EQ(state.machine, MachineKind::unknown);
    EXPECT_EQ(flat["cpu_temperature"], c.cpu_temperature);
    EXPECT_EQ(flat["cpu_power"], c.cpu_power);
    EXPECT_EQ(flat["gpu_core"], Json(0));
    EXPECT_EQ(flat["gpu_temperature"], Json(0));
    EXPECT_EQ(flat["net_ip_address"], "192.168.1.20");
    EXPECT_EQ(flat["net_download_speed"], Json(0));  // no Network group
  }
}

TEST(WindowsTree, SubHardwareSensorsMergeIntoTheHardwareLaterWins) {
  WindowsTreeState state;
  const Nodes nodes = {
      {"Motherboard", "Board", "/mb",
       {{"Fan", "Fan #1", 900.0}, {"Temperature", "Temperature #1", 40.0}},
       {{"SuperIO", "Chip A", "/lpc/a", {{"Temperature", "Temperature #1", 30.0}, {"Fan", "Fan #1", 800.0}}, {}},
        {"SuperIO", "Chip B", "/lpc/b", {{"Temperature", "Temperature #1", 31.0}, {"Voltage", "Vcore", std::nullopt}},
         {{"SuperIO", "Inner", "/lpc/b/0", {{"Voltage", "Vcore", 1.2}, {"Voltage", "+3.3V", 3.3}}, {}}}}}},
      // A second hardware of the same name shares the entry.
      {"Motherboard", "Board", "/mb2", {{"Fan", "Fan #1", 1000.0}}, {}},
  };
  const Json tree = tree_of(nodes, state);
  EXPECT_EQ(tree["Motherboard"], Json::parse(R"({"Board": {
      "Temperature": {"Temperature #1": 40.0},
      "Fan": {"Fan #1": 1000.0},
      "Voltage": {"Vcore": null, "+3.3V": 3.3}}})"));
  EXPECT_EQ(tree["Motherboard"].size(), 1u);
  EXPECT_FALSE(tree["Motherboard"].contains("Chip A"));
}

TEST(WindowsTree, PickersTakeTheFirstHardwareWithAReading) {
  const Json group = Json::parse(R"({
    "A": {"Temperature": {"Core Average": null}, "Power": {"GPU Core": 1.5}},
    "B": {"Temperature": {"Core Average": 47.0}, "Load": {"GPU Core": 33.0}},
    "C": {"Temperature": {"Core Average": 60.0}}})");
  EXPECT_EQ(get_cpu_temperature(group, "Core Average"), 47.0);  // null is no reading
  EXPECT_EQ(get_gpu_core(group), 33.0);
  EXPECT_EQ(get_gpu_power(group), 1.5);
  EXPECT_EQ(get_cpu_power(group, "Package"), Json(0));
  EXPECT_EQ(get_motherboard_temperature(Json::object(), "Temperature #1"), Json(0));

  const Json nic = Json::parse(R"({"Load": {"Upload Speed": "n/a"}, "Data": {"Upload Speed": 12.0},
                                   "Throughput": {"Upload Speed": 99.0, "Download Speed": 5.0}})");
  EXPECT_EQ(get_net_upload_speed(nic), 12.0);
  EXPECT_EQ(get_net_download_speed(nic), 5.0);
  EXPECT_EQ(get_net_download_speed(Json::object()), Json(0));
}

TEST(WindowsTree, StorageEntriesTemperaturesAndSummary) {
  struct Case {
    const char* name;
    HardwareNode drive;
    const char* list;  // where the entry lands
    Json temperature;
  };
  const std::vector<Case> cases = {
      {"NVMe", nvme_drive(), "ssd", 41.0},
      {"PCIe identifier", {"Storage", "Card", "/PCIe/3", {{"Temperature", "Temperature", 39.0}}, {}}, "ssd", 39.0},
      {"SATA SSD counts as hdd", sata_ssd(), "hdd", 33.0},
      {"no temperature", hdd(), "hdd", 0},
      {"Temperature 0: first temperature-named sensor of each temperature-named type, later type wins",
       {"Storage", "Disk", "/hdd/0",
        {{"Temperature", "Temperature", 0.0}, {"Temperature", "Fan", 5.0}, {"Temperature", "Warning temperature", 70.0},
         {"Temperature", "Critical Temperature", 80.0}, {"Extra TEMPERATURES", "drive temperature 1", 37.0},
         {"Load", "Temperature", 12.0}},
        {}},
       "hdd", 37.0},
      {"null Temperature falls back", {"Storage", "Disk", "/hdd/0",
        {{"Temperature", "Temperature", std::nullopt}, {"Temperature", "Temperature 1", 36.0}}, {}}, "hdd", 36.0},
      {"temperature only under another type", {"Storage", "Disk", "/hdd/0",
        {{"Smart temperature", "Drive Temperature", 29.0}}, {}}, "hdd", 29.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsTreeState state;
    const Json tree = tree_of({c.drive}, state);
    const Json& list = std::string(c.list) == "ssd" ? state.storage_ssd : state.storage_hdd;
    const Json& other = std::string(c.list) == "ssd" ? state.storage_hdd : state.storage_ssd;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(other, Json::array());
    EXPECT_EQ(list[0]["type"], c.list);
    EXPECT_EQ(list[0]["model"], c.drive.name);
    EXPECT_EQ(list[0]["temperature"], c.temperature);
    EXPECT_EQ(tree["Storage"][c.drive.name]["Type"], c.list);
  }

  WindowsTreeState state;
  const Json tree = tree_of(intel_desktop_nodes(), state);
  const Json& all = tree["Storage"]["All"];
  // 931.5 + 465.5 + 1863 GB in all, 400 + 200 + 1000 GB free.
  EXPECT_EQ(all["Total Capacity"], "3.2 TB");
  EXPECT_EQ(all["Used Capacity"], "1.6 TB");
  EXPECT_DOUBLE_EQ(all["Used Space"].get<double>(), 1660.0 / 3260.0 * 100);
}

TEST(WindowsTree, StorageGroupCarriedBetweenRefreshes) {
  WindowsTreeState state;
  std::string printed;

  // Before any storage hardware: an empty group, no summary, one message.
  Json tree = tree_of(amd_laptop_nodes(), state, &printed);
  EXPECT_EQ(tree["Storage"], Json::object());
  EXPECT_EQ(printed.rfind("Hardware数据获取错误: ", 0), 0u) << printed;

  const Json first = tree_of(intel_desktop_nodes(), state);
  const Json listed_ssd = state.storage_ssd;
  const Json listed_hdd = state.storage_hdd;

  // Storage switched off: the last group with its summary, the same lists.
  Nodes no_storage = intel_desktop_nodes();
  no_storage.resize(no_storage.size() - 3);
  tree = tree_of(no_storage, state, &printed);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(tree["Storage"], first["Storage"]);
  EXPECT_EQ(tree.back(), first["Storage"]);  // carried in after the cycle's own groups
  EXPECT_EQ(state.storage_ssd, listed_ssd);
  EXPECT_EQ(state.storage_hdd, listed_hdd);
  EXPECT_EQ(system_info_win(tree, state, 0, "NO")["storage_hdd"], listed_hdd);

  // The next refresh replaces lists, group and sums instead of adding to them.
  tree = tree_of({hdd()}, state);
  EXPECT_EQ(state.storage_ssd, Json::array());
  ASSERT_EQ(state.storage_hdd.size(), 1u);
  EXPECT_EQ(tree["Storage"].size(), 2u);  // the disk and All
  EXPECT_EQ(tree["Storage"]["All"]["Total Capacity"], "1.8 TB");
  EXPECT_EQ(tree["Storage"]["All"]["Used Capacity"], "863.0 GB");
}

TEST(WindowsTree, StorageSummaryNeedsCapacity) {
  WindowsTreeState state;
  std::string printed;
  const Json tree = tree_of({{"Storage", "USB stick", "/usb/0", {{"Temperature", "Temperature", 30.0}}, {}}}, state,
                            &printed);
  EXPECT_EQ(printed.rfind("Hardware数据获取错误: ", 0), 0u) << printed;
  EXPECT_FALSE(tree["Storage"].contains("All"));
  EXPECT_EQ(state.storage_hdd.size(), 1u);  // the disk is listed all the same
}

TEST(WindowsTree, StorageTimer) {
  WindowsTreeState state;
  const auto t0 = WindowsTreeState::Clock::time_point{} + 1000s;
  struct Step {
    std::chrono::seconds at;
    bool due;
  };
  // Every 300 s: at once, then not before 300 s have passed since the last switch-on.
  const std::vector<Step> steps = {{0s, true}, {2s, false}, {299s, false}, {300s, true}, {301s, false}, {700s, true}};
  for (const Step& s : steps) {
    EXPECT_EQ(storage_refresh_due(state, t0 + s.at, 300s), s.due) << s.at.count();
  }
  EXPECT_EQ(*state.hard_start_time, t0 + 700s);
}

}  // namespace
}  // namespace cs::telemetry
