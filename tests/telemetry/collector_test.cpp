#include "config/setup_update.h"
#include "telemetry/collector_loop.h"
#include "telemetry/linux/host_collector.h"
#include "telemetry/remote_source_lists.h"
#include "telemetry/temperature_rules.h"

#include "collector_parts.h"
#include "tool_rig.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

namespace cs::telemetry {
namespace {

using namespace std::chrono_literals;
using test::amd_machine;
using test::fixture_dir;
using test::ScopedEnv;
using test::ToolRig;
using test::write_text;
using test::write_tree;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr const char* kIntelModel = "12th Gen Intel(R) Core(TM) i5-1235U";

platform::TempEntry e(const char* label, double current) { return platform::TempEntry{label, current, std::nullopt, std::nullopt}; }

TEST(TemperatureRules, SelectionByChipAndLabel) {
  struct Case {
    const char* name;
    platform::TemperatureMap temps;
    double board, cpu, gpu;
    std::optional<double> memory;
  };
  const Case cases[] = {
      {"AMD laptop",
       {{"nvme", {e("Composite", 38)}}, {"k10temp", {e("Tctl", 52), e("Tccd1", 48)}}, {"amdgpu", {e("edge", 45)}},
        {"spd5118", {e("", 36)}}},
       38, 52, 45, 36.0},
      {"later board entry wins",
       {{"acpitz", {e("", 27)}}, {"nvme", {e("Composite", 38)}}},
       38, 0, 0, std::nullopt},
      {"acpitz listed after the NVMe drive",
       {{"nvme", {e("Composite", 38)}}, {"acpitz", {e("", 27)}}},
       27, 0, 0, std::nullopt},
      {"Intel: package is the CPU, core 0 the GPU",
       {{"coretemp", {e("Package id 0", 61), e("Core 0", 55), e("Core 1", 58)}}},
       0, 61, 55, std::nullopt},
      {"Core 0 of another chip is nothing",
       {{"k10temp", {e("Core 0", 55)}}, {"Tctl", {e("x", 70)}}},
       0, 70, 0, std::nullopt},
      {"first rule that holds decides",
       {{"acpitz", {e("Tctl", 80)}}, {"edge", {e("spd5118", 33)}}},
       80, 0, 0, 33.0},
      {"no entries", {}, 0, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    MachineTemperatures t;
    apply_temperature_rules(c.temps, t);
    EXPECT_EQ(t.board, c.board) << c.name;
    EXPECT_EQ(t.cpu, c.cpu) << c.name;
    EXPECT_EQ(t.gpu, c.gpu) << c.name;
    EXPECT_EQ(t.memory, c.memory) << c.name;
  }
}

TEST(TemperatureRules, ShownValues) {
  struct Case {
    const char* name;
    MachineTemperatures t;
    const char* board;
    const char* cpu;
    const char* memory;
    const char* gpu;
  };
  const Case cases[] = {
      {"nothing read: whole zeros, memory too", {}, "0", "0", "0", "0"},
      {"memory falls back to the CPU less the offset", {38.5, 52.0, std::nullopt, 45.0}, "38.5", "52.0", "49.0", "45.0"},
      {"memory's own reading wins", {0, 52.0, 36.5, 0}, "0", "52.0", "36.5", "0"},
      {"a memory reading of 0 falls back", {0, 60.0, 0.0, 0}, "0", "60.0", "57.0", "0"},
      {"no CPU temperature: memory 0, never negative", {27.0, 0, std::nullopt, 0}, "27.0", "0", "0", "0"},
  };
  for (const Case& c : cases) {
    const ShownTemperatures s = shown_temperatures(c.t, 3);
    EXPECT_EQ(s.board.dump(), c.board) << c.name;
    EXPECT_EQ(s.cpu.dump(), c.cpu) << c.name;
    EXPECT_EQ(s.memory.dump(), c.memory) << c.name;
    EXPECT_EQ(s.gpu.dump(), c.gpu) << c.name;
  }
}

// A data directory with Deriziz3.json, the fixture machine with its tools, and
// a collector's parts on them.
struct CollectorRig {
  ToolRig tools;
  std::filesystem::path data = tools.dir / "data";
  std::unique_ptr<test::CollectorParts> state;
  CollectorEnv env;

  explicit CollectorRig(test::FileMap machine = amd_machine(), const std::string& setup = R"({"refresh": 1})") {
    write_tree(tools.root, machine);
    std::filesystem::create_directories(data);
    write_text(data / "Deriziz3.json", R"({"credentials": {"username": "admin", "password": "x"}, "setup": )" + setup + "}");
    state = std::make_unique<test::CollectorParts>(data, tools.resources, "initial-pw");
    env.root = tools.root;
    env.resource_dir = tools.resources;
    env.sensors_config = tools.dir / "no-sensors3.conf";
    env.cpu_window = 0s;
    env.pause = 0s;
    env.gpu_timeout = 0.05;
    env.change_directory = false;
    tools.add_block("nvme0n1");
    tools.smart_output("nvme0n1", "nvme_38.txt");
    tools.add_block("sda", "1\n", "0\n");
    tools.smart_output("sda", "hdd_34.txt");
    tools.mount("/dev/nvme0n1p2", "/", 8000, 2000);
    tools.mount("/dev/sda1", "/srv", 2000, 1000);
  }
  Json linux_table() const { return *state->telemetry.snapshot_tables().system_info_linux; }
};

TEST(Collector, MergedTableKeepsTheOldOrderAndWhatTheFreshOneLacks) {
  struct Case {
    const char* name;
    const char* old;  // nullptr: nothing published yet
    const char* fresh;
    const char* merged;
  };
  const Case cases[] = {
      {"nothing before", nullptr, R"({"b":1,"a":2})", R"({"b":1,"a":2})"},
      {"every member fresh", R"({"a":1,"b":2})", R"({"b":20,"a":10})", R"({"a":10,"b":20})"},
      {"a section missing this time keeps its last value", R"({"a":1,"b":[2],"c":3})", R"({"c":30,"a":10})",
       R"({"a":10,"b":[2],"c":30})"},
      {"new members go last", R"({"a":1})", R"({"z":26,"a":10,"m":13})", R"({"a":10,"z":26,"m":13})"},
  };
  for (const Case& c : cases) {
    JsonSnapshot old = c.old ? std::make_shared<const Json>(Json::parse(c.old)) : nullptr;
    EXPECT_EQ(merged_table(old, Json::parse(c.fresh)).dump(), Json::parse(c.merged).dump()) << c.name;
  }
}

TEST(Collector, OneCyclePublishesEveryTable) {
  CollectorRig rig;
  collector_start(rig.state->collector(), rig.env);
  std::shared_ptr<HostCollector> cs_host = collector_setup_host(rig.state->collector(), rig.env);
  HostCollector& cs = *cs_host;
  EXPECT_FALSE(cs.lm_sensors_ok);
  EXPECT_FALSE(cs.intel_monitor);
  EXPECT_FALSE(cs.isok_win_ring0x64) << "no RyzenAdj library in the resource tree";

  CaptureStdout();
  collector_cycle(rig.state->collector(), rig.env, cs);
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(out, "");

  Json table = rig.linux_table();
  std::vector<std::string> keys;
  for (const auto& [k, v] : table.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"motherboard_temperature", "cpu_percent", "net_upload_speed",
                                            "net_download_speed", "cpu_temperature", "gpu_temperature",
                                            "net_ip_address", "gpu_core", "memory_usage", "memory_Temperature",
                                            "storage_ssd", "storage_hdd"}));
  EXPECT_EQ(table["motherboard_temperature"], 27.8);  // acpitz comes after the NVMe Composite
  EXPECT_EQ(table["cpu_temperature"], 52.125);
  EXPECT_EQ(table["gpu_temperature"], 45.0);
  EXPECT_EQ(table["memory_Temperature"], 36.5);
  EXPECT_EQ(table["gpu_core"], "17");
  EXPECT_EQ(table["memory_usage"], 26.4);
  EXPECT_EQ(table["net_upload_speed"], 0);
  EXPECT_EQ(table["net_download_speed"], 0);
  EXPECT_TRUE(table["net_ip_address"].is_string());
  EXPECT_EQ(table["storage_ssd"], Json::parse(R"([
    {"device": "nvme0", "temperature": 38, "used": 25.0, "total used": 2000, "total size": 8000}])"));
  EXPECT_EQ(table["storage_hdd"], Json::parse(R"([
    {"device": "sda", "temperature": 34, "used": 50.0, "total used": 1000, "total size": 2000}])"));

  TelemetryTables t = rig.state->telemetry.snapshot_tables();
  EXPECT_EQ(*t.storage_ssd, table["storage_ssd"]);
  EXPECT_EQ(*t.sensors_data, Json::object());
  // Each interface's rates, from the same counters as the totals.
  ASSERT_TRUE(t.network_rates);
  EXPECT_EQ(*t.network_rates, Json::parse(R"({"lo": {"receive": 0.0, "transmit": 0.0},
    "eth0": {"receive": 0.0, "transmit": 0.0}, "docker0": {"receive": 0.0, "transmit": 0.0}})"));
  const Json& info = *t.system_info;
  for (const char* s : {"mem", "cpu", "gpu", "disk", "sensors", "network", "process"}) EXPECT_TRUE(info.contains(s)) << s;
  // The capacity sums of the probe reach the snapshot.
  const Json& disk = info["disk"];
  ASSERT_GE(disk.size(), 3u);
  EXPECT_EQ(disk[disk.size() - 3]["label"], "All_total");
  EXPECT_EQ(disk[disk.size() - 1]["current"], 30.0);
}

TEST(Collector, IntelMachineUsesTheMonitorAndFallsBackForMemory) {
  test::FileMap machine = amd_machine();
  for (auto it = machine.begin(); it != machine.end();) {
    it = it->first.rfind("sys/class/hwmon", 0) == 0 || it->first.rfind("sys/class/drm", 0) == 0 ? machine.erase(it)
                                                                                                  : std::next(it);
  }
  machine["proc/cpuinfo"] = std::string("processor\t: 0\nmodel name\t: ") + kIntelModel + "\n";
  machine["sys/class/hwmon/hwmon3/name"] = "coretemp\n";
  machine["sys/class/hwmon/hwmon3/temp1_input"] = "61000\n";
  machine["sys/class/hwmon/hwmon3/temp1_label"] = "Package id 0\n";
  machine["sys/class/hwmon/hwmon3/temp2_input"] = "55000\n";
  machine["sys/class/hwmon/hwmon3/temp2_label"] = "Core 0\n";
  CollectorRig rig(machine);
  std::filesystem::create_directories(rig.tools.resources / "intel");
  std::filesystem::copy_file(fixture_dir() / "intel/intel_gpu_top", rig.tools.resources / "intel/intel_gpu_top");
  ScopedEnv stream("CS_GPU_STREAM", (fixture_dir() / "intel/fifteen.json").string());
  ScopedEnv keep("CS_GPU_KEEP", "yes");

  CaptureStdout();
  collector_start(rig.state->collector(), rig.env);
  std::shared_ptr<HostCollector> cs_host = collector_setup_host(rig.state->collector(), rig.env);
  HostCollector& cs = *cs_host;
  EXPECT_FALSE(cs.isok_win_ring0x64);
  EXPECT_TRUE(cs.intel_monitor);
  EXPECT_EQ(rig.state->telemetry.snapshot_tables().system_info.get() != nullptr, true);
  {
    std::lock_guard lock(rig.state->telemetry.mutex);
    EXPECT_EQ(rig.state->telemetry.gpu_monitor, cs.monitor);
  }
  std::set<double> memory_temps;
  const std::regex two_decimals(R"(\d+\.\d\d)");
  for (int i = 0; i < 24; ++i) {
    collector_cycle(rig.state->collector(), rig.env, cs);
    Json table = rig.linux_table();
    EXPECT_EQ(table["cpu_temperature"], 61.0);
    EXPECT_EQ(table["gpu_temperature"], 55.0);
    const double mem = table["memory_Temperature"].get<double>();
    EXPECT_GE(mem, 61.0 - 8);
    EXPECT_LE(mem, 61.0 - 1);
    memory_temps.insert(mem);
    EXPECT_TRUE(std::regex_match(table["gpu_core"].get<std::string>(), two_decimals)) << table["gpu_core"];
  }
  cs.monitor->stop_monitor();
  const std::string out = GetCapturedStdout();
  EXPECT_GT(memory_temps.size(), 1u) << "the fallback changes from cycle to cycle";
  EXPECT_EQ(rig.linux_table()["gpu_core"], "15.00") << "no sample: the last load stays";
  EXPECT_NE(out.find("警告：未获取到GPU数据，队列为空"), std::string::npos);
}

TEST(Collector, PowerStepEveryFiveSecondsWhileRyzenAdjIsReady) {
  CollectorRig rig;
  std::filesystem::copy_file(build_paths::power_library, rig.tools.resources / "libryzenadj.so");
  const std::filesystem::path log = rig.tools.dir / "ryzenadj.log";
  ScopedEnv ryzen_log("RYZENADJ_FIXTURE_LOG", log.string());
  auto calls = [&] {
    std::ifstream in(log);
    std::size_t n = 0;
    std::string line;
    while (std::getline(in, line)) n += line.rfind("set_", 0) == 0;
    return n;
  };
  CaptureStdout();
  collector_start(rig.state->collector(), rig.env);
  std::shared_ptr<HostCollector> cs_host = collector_setup_host(rig.state->collector(), rig.env);
  HostCollector& cs = *cs_host;
  ASSERT_TRUE(cs.isok_win_ring0x64);

  rig.state->settings.disk_update_seconds = 3600;
  rig.state->settings.power_mode = power::PowerMode::performance;
  collector_cycle(rig.state->collector(), rig.env, cs);
  const std::size_t first = calls();
  EXPECT_GT(first, 0u) << "the first cycle applies the mode";
  ASSERT_TRUE(cs.hard_start_time2.has_value());

  rig.state->settings.power_mode = power::PowerMode::quiet;
  collector_cycle(rig.state->collector(), rig.env, cs);
  EXPECT_EQ(calls(), first) << "no step within 5 seconds of the last";

  *cs.hard_start_time2 -= std::chrono::seconds(5);
  collector_cycle(rig.state->collector(), rig.env, cs);
  EXPECT_GT(calls(), first) << "the new mode 5 seconds later";

  const std::size_t second = calls();
  rig.state->settings.power_mode = power::PowerMode::none;
  const auto before = *cs.hard_start_time2;
  *cs.hard_start_time2 -= std::chrono::seconds(5);
  collector_cycle(rig.state->collector(), rig.env, cs);
  EXPECT_EQ(calls(), second) << "no power mode";
  EXPECT_GT(*cs.hard_start_time2, before) << "the step time is set without a mode too";
  GetCapturedStdout();

  // The one Intel model never opens RyzenAdj.
  test::FileMap intel = amd_machine();
  intel["proc/cpuinfo"] = std::string("model name\t: ") + kIntelModel + "\n";
  CollectorRig other(intel);
  std::filesystem::copy_file(build_paths::power_library, other.tools.resources / "libryzenadj.so");
  std::filesystem::remove(log);
  CaptureStdout();
  std::shared_ptr<HostCollector> ics_host = collector_setup_host(other.state->collector(), other.env);
  HostCollector& ics = *ics_host;
  GetCapturedStdout();
  EXPECT_FALSE(ics.isok_win_ring0x64);
  EXPECT_FALSE(std::filesystem::exists(log)) << "init_ryzenadj was called";
  if (ics.monitor) ics.monitor->stop_monitor();
}

TEST(Collector, DiskProbeTiming) {
  CollectorRig rig;
  collector_start(rig.state->collector(), rig.env);
  std::shared_ptr<HostCollector> cs_host = collector_setup_host(rig.state->collector(), rig.env);
  HostCollector& cs = *cs_host;
  CaptureStdout();
  rig.state->settings.disk_update_seconds = 3600;
  collector_cycle(rig.state->collector(), rig.env, cs);
  collector_cycle(rig.state->collector(), rig.env, cs);
  EXPECT_EQ(rig.tools.count_calls("sudo"), 2u) << "the first cycle probes, the second does not";
  rig.state->settings.disk_update_seconds = 0;
  collector_cycle(rig.state->collector(), rig.env, cs);
  collector_cycle(rig.state->collector(), rig.env, cs);
  EXPECT_EQ(rig.tools.count_calls("sudo"), 6u) << "every cycle probes";
  GetCapturedStdout();
}

TEST(Collector, MissingSmartToolEndsThatCycleAndWaitsOnePeriod) {
  CollectorRig rig;
  std::filesystem::remove(rig.tools.resources / "bin/linux/smartctl");
  rig.state->settings.disk_update_seconds = 3600;
  collector_start(rig.state->collector(), rig.env);
  std::shared_ptr<HostCollector> cs_host = collector_setup_host(rig.state->collector(), rig.env);
  HostCollector& cs = *cs_host;
  const std::string expected =
      "smartctl not found at " + std::filesystem::absolute(rig.tools.resources / "bin/linux/smartctl").string();
  try {
    collector_cycle(rig.state->collector(), rig.env, cs);
    ADD_FAILURE() << "the cycle went on";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), expected);
  }
  EXPECT_TRUE(rig.state->telemetry.snapshot_tables().system_info_linux->empty()) << "the table update was not reached";

  rig.tools.install_smartctl();
  CaptureStdout();
  collector_cycle(rig.state->collector(), rig.env, cs);
  GetCapturedStdout();
  EXPECT_EQ(rig.tools.count_calls("sudo"), 0u) << "next probe one period later";
  Json table = rig.linux_table();
  EXPECT_EQ(table["storage_ssd"], Json::array());
  EXPECT_EQ(table["storage_hdd"], Json::array());
}

TEST(Collector, TheLoopSurvivesFailingCyclesAndStops) {
  struct Case {
    const char* name;
    void (*spoil)(CollectorRig&);
    std::string message;
  };
  const Case cases[] = {
      {"missing SMART tool",
       [](CollectorRig& r) { std::filesystem::remove(r.tools.resources / "bin/linux/smartctl"); },
       "系统信息采集异常: smartctl not found at "},
      {"no /proc/stat", [](CollectorRig& r) { std::filesystem::remove(r.tools.root / "proc/stat"); },
       "系统信息采集异常: cannot read "},
      {"garbage in /proc/meminfo",
       [](CollectorRig& r) { write_text(r.tools.root / "proc/meminfo", "\x01\x02 not meminfo\n"); },
       "系统信息采集异常: odd /proc/meminfo"},
      {"SMART tool printing garbage and failing",
       [](CollectorRig& r) {
         r.tools.smart_output("nvme0n1", "garbage.txt", 1);
         r.tools.smart_output("sda", "garbage.txt", 64);
       },
       "错误：%%%% this is not what the tool prints"},
      {"no temperatures",
       [](CollectorRig& r) { std::filesystem::remove_all(r.tools.root / "sys/class/hwmon"); },
       "无法读取任何温度\n"},
  };
  for (const Case& c : cases) {
    CollectorRig rig;
    c.spoil(rig);
    ServiceCounters counters;
    CaptureStdout();
    std::thread collector([&] { run_collector(rig.state->collector(), rig.env, counters); });
    while (!rig.state->telemetry.system_info_ready) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);
    rig.state->is_running = false;
    collector.join();
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find(c.message), std::string::npos) << c.name << "\n" << out.substr(0, 2000);
    // A cycle that failed is timed all the same.
    EXPECT_GE(read_histogram(counters.collector_cycle_duration).count, 1u) << c.name;
  }
}

TEST(Collector, NoTemperaturesShowWholeZerosAndSayItOnce) {
  test::FileMap machine = amd_machine();
  for (auto it = machine.begin(); it != machine.end();) {
    it = it->first.rfind("sys/class/hwmon", 0) == 0 ? machine.erase(it) : std::next(it);
  }
  CollectorRig rig(machine);
  collector_start(rig.state->collector(), rig.env);
  std::shared_ptr<HostCollector> cs_host = collector_setup_host(rig.state->collector(), rig.env);
  HostCollector& cs = *cs_host;
  CaptureStdout();
  for (int i = 0; i < 3; ++i) collector_cycle(rig.state->collector(), rig.env, cs);
  const std::string out = GetCapturedStdout();
  const std::size_t first = out.find("无法读取任何温度\n");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(out.find("无法读取任何温度", first + 1), std::string::npos) << "printed once, then counted";
  Json table = rig.linux_table();
  for (const char* key : {"cpu_temperature", "motherboard_temperature", "gpu_temperature", "memory_Temperature"}) {
    EXPECT_EQ(table[key].dump(), "0") << key;
  }
  EXPECT_FALSE(rig.state->telemetry.snapshot_tables().system_info->contains("sensors"));
}

// The tick period is not the collector's: the display loop alone publishes it
// (its reading is LoopSettings.RefreshFallsBackToOneSecond).
TEST(Collector, StartReadsSettingsAndBuildsTheSourceLists) {
  struct Case {
    const char* setup;
    std::vector<std::string> entities;
  };
  const Case cases[] = {
      {R"({"ha_url": "http://ha.local:8123", "ha_token": "tok"})", {"sensor.power", "sensor.power"}},
      {R"({"ha_url": "http://ha.local:8123", "ha_token": ""})", {}},
      {R"({})", {}},
  };
  const char* panels = R"([
    {"id": "p1", "checked": true, "sensor": [
      {"type": 5, "label": "sensor.power"},
      {"type": 6, "url": "http://api.local/a", "data": "x.y", "interval": 30},
      {"label": "no type"},
      {"type": 6, "url": "http://api.local/a", "data": "x.y"},
      {"type": 5, "label": "sensor.power"}]},
    {"id": "p2", "checked": false, "sensor": [
      {"type": 6, "url": "http://api.local/unchecked", "data": "z"}]}])";
  for (const Case& c : cases) {
    CollectorRig rig(amd_machine(), c.setup);
    write_text(rig.data / "custom_panels.json", panels);
    {
      std::lock_guard lock(rig.state->remote.mutex);
      rig.state->remote.http_get.push_back(std::make_shared<HttpGetRecord>());
    }
    collector_start(rig.state->collector(), rig.env);
    {
      std::lock_guard lock(rig.state->telemetry.mutex);
      EXPECT_EQ(rig.state->telemetry.ha_sensor, c.entities) << c.setup;
    }
    std::lock_guard lock(rig.state->remote.mutex);
    ASSERT_EQ(rig.state->remote.http_get.size(), 2u) << c.setup;
    EXPECT_NE(rig.state->remote.http_get[0], rig.state->remote.http_get[1]) << "every element has a record of its own";
    EXPECT_EQ(rig.state->remote.http_get[0]->url, "http://api.local/a");
    EXPECT_EQ(rig.state->remote.http_get[0]->data, "x.y");
    EXPECT_EQ(rig.state->remote.http_get[0]->interval, 30);
    EXPECT_EQ(rig.state->remote.http_get[1]->interval, 60);
    EXPECT_TRUE(rig.state->remote.http_get[1]->json_data.is_null());
    TelemetryTables t = rig.state->telemetry.snapshot_tables();
    EXPECT_EQ(*t.system_info, Json::object());
    EXPECT_EQ(*t.sensors_data, Json::object());
    EXPECT_EQ(*t.hass_sensor, Json::object());
  }
}

// The web admin and the editor only write the files; the collector alone keeps
// its lists in step with them, from its next cycle, without a restart.
TEST(Collector, SourceListsFollowTheSettingsAndThePanelsFiles) {
  CollectorRig rig(amd_machine(), R"({"ha_url": "", "ha_token": ""})");
  write_text(rig.data / "custom_panels.json", R"([{"id": "p1", "checked": true, "sensor": [
      {"type": 5, "label": "sensor.power"}, {"type": 6, "url": "http://api.local/a", "data": "x"}]}])");
  collector_start(rig.state->collector(), rig.env);
  const auto entities = [&] {
    std::lock_guard lock(rig.state->telemetry.mutex);
    return rig.state->telemetry.ha_sensor;
  };
  const auto records = [&] {
    std::lock_guard lock(rig.state->remote.mutex);
    return rig.state->remote.http_get;
  };
  const std::vector<HttpGetRecordPtr> at_start = records();
  ASSERT_EQ(at_start.size(), 1u);

  follow_remote_source_files(rig.state->collector());
  EXPECT_EQ(records(), at_start) << "nothing changed: nothing rebuilt";
  EXPECT_TRUE(entities().empty());

  config::update_setup(rig.state->config, {{"ha_url", "http://ha.local:8123"}, {"ha_token", "tok"}});
  follow_remote_source_files(rig.state->collector());
  {
    std::lock_guard lock(rig.state->telemetry.mutex);
    EXPECT_EQ(rig.state->telemetry.ha_url, "http://ha.local:8123") << "polled with from this cycle on";
    EXPECT_EQ(rig.state->telemetry.ha_token, "tok");
  }
  EXPECT_EQ(entities(), std::vector<std::string>{"sensor.power"});

  // A second source on a panel; the known one keeps its record.
  const std::vector<HttpGetRecordPtr> before = records();
  std::filesystem::last_write_time(rig.data / "custom_panels.json",
                                   std::filesystem::last_write_time(rig.data / "custom_panels.json") - 5s);
  write_text(rig.data / "custom_panels.json", R"([{"id": "p1", "checked": true, "sensor": [
      {"type": 6, "url": "http://api.local/a", "data": "x"}, {"type": 6, "url": "http://api.local/b", "data": "y"}]}])");
  follow_remote_source_files(rig.state->collector());
  const std::vector<HttpGetRecordPtr> after = records();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1]->url, "http://api.local/b");
  EXPECT_TRUE(entities().empty()) << "no Home Assistant element is left";

  // A damaged file leaves the lists as they were.
  write_text(rig.data / "custom_panels.json", "[{");
  std::filesystem::last_write_time(rig.data / "custom_panels.json",
                                   std::filesystem::last_write_time(rig.data / "custom_panels.json") + 5s);
  follow_remote_source_files(rig.state->collector());
  EXPECT_EQ(records(), after);
}

TEST(Collector, ReadersNeverSeeAHalfWrittenTable) {
  CollectorRig rig;
  rig.state->settings.disk_update_seconds = 0;
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0}, bad{0}, tables_seen{0};
  std::thread reader([&] {
    JsonSnapshot last_table;  // held, so that a new table never takes its address
    while (!stop) {
      TelemetryTables t = rig.state->telemetry.snapshot_tables();
      if (t.system_info_linux && t.system_info_linux != last_table) {
        last_table = t.system_info_linux;
        ++tables_seen;
      }
      if (t.system_info_linux && !t.system_info_linux->empty()) {
        const Json& table = *t.system_info_linux;
        if (table.size() != 12 || table["storage_ssd"] != *t.storage_ssd || table["storage_hdd"] != *t.storage_hdd) ++bad;
      }
      if (t.system_info && !t.system_info->empty() && !t.system_info->contains("network")) ++bad;
      ++reads;
    }
  });
  ServiceCounters counters;
  CaptureStdout();
  std::thread collector([&] { run_collector(rig.state->collector(), rig.env, counters); });
  // Until the reader has seen several cycles' tables come and go.
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while ((tables_seen < 3 || reads <= 100) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(5ms);
  }
  rig.state->is_running = false;
  collector.join();
  stop = true;
  reader.join();
  GetCapturedStdout();
  EXPECT_TRUE(rig.state->telemetry.system_info_ready);
  EXPECT_GT(reads.load(), 100);
  EXPECT_GE(tables_seen.load(), 3);
  EXPECT_EQ(bad.load(), 0);
  // Every cycle that published a table was timed (the first table seen is the start's empty one).
  EXPECT_GE(read_histogram(counters.collector_cycle_duration).count,
            static_cast<std::uint64_t>(tables_seen.load() - 1));
}

}  // namespace
}  // namespace cs::telemetry
