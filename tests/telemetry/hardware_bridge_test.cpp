// The hardware bridge under mono, against the stand-in monitor library: what
// it answers for each machine, its start messages, and how it takes requests
// it does not know. Its answers are read with the service's own reader.
#include "telemetry/hardware_tree.h"

#include "telemetry/hardware_bridge_client.h"
#include "telemetry/windows_tree.h"

#include "support/temp_dir.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace cs::telemetry {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const bool kBuilt = *build_paths::mono != '\0';
const fs::path kBridge = build_paths::hardware_bridge;
const fs::path kStandIn = build_paths::hardware_monitor_standin;
const char* const kMono = build_paths::mono;

#define SKIP_WITHOUT_MONO() \
  if (!kBuilt) GTEST_SKIP() << "mcs or mono not found when configuring: the hardware bridge was not built"

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

struct BridgeRun {
  int status = -1;  // exit status; -1 when it had to be killed
  std::vector<std::string> out;
  std::vector<std::string> err;
};

// Where the program sits, as on Windows: the bridge alone in a folder, or
// with the monitor library beside it.
struct BridgeFolder {
  TempDir dir;
  explicit BridgeFolder(bool with_library = true) {
    fs::copy_file(kBridge, dir / kBridge.filename().string());
    if (with_library) fs::copy_file(kStandIn, dir / kStandIn.filename().string());
  }
  fs::path exe() const { return dir / kBridge.filename().string(); }
};

// Runs the bridge on the given requests (standard input ends after them) for
// the chosen machine, up to a time limit.
BridgeRun run_bridge(const BridgeFolder& folder, const std::string& fixture, const std::string& requests,
                     std::vector<std::string> args = {}) {
  TempDir io;
  test::write_text(io / "in", requests);
  std::vector<std::string> argv{kMono, folder.exe().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> env{"CASESCREEN_HW_FIXTURE=" + fixture};
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("CASESCREEN_HW_FIXTURE=", 0) != 0) env.emplace_back(*e);
  }
  std::vector<char*> cenv;
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (io / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, kMono, &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("mono could not be started");

  BridgeRun run;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      wstatus = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (wstatus != -1 && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  run.out = lines_of(test::read_text(io / "out"));
  run.err = lines_of(test::read_text(io / "err"));
  return run;
}

HardwareTree tree_of(const std::string& line) {
  Outcome<HardwareTree> t = read_hardware_tree(line);
  if (!t) throw std::runtime_error(t.error() + " in " + line);
  return t.take();
}

// The hardware reached from the top level through the given names.
const HardwareNode* find(const std::vector<HardwareNode>& nodes, const std::vector<std::string>& path) {
  const std::vector<HardwareNode>* level = &nodes;
  const HardwareNode* found = nullptr;
  for (const std::string& name : path) {
    found = nullptr;
    for (const HardwareNode& n : *level) {
      if (n.name == name) found = &n;
    }
    if (!found) return nullptr;
    level = &found->sub;
  }
  return found;
}

std::vector<std::string> groups(const HardwareTree& t) {
  std::vector<std::string> g;
  for (const HardwareNode& n : t.hardware) g.push_back(n.group + " " + n.identifier);
  return g;
}

TEST(HardwareBridge, AnswersTreeOfEachMachine) {
  SKIP_WITHOUT_MONO();
  struct Reading {
    std::vector<std::string> path;
    std::string type;
    std::string sensor;
    std::optional<double> value;
  };
  struct Case {
    const char* fixture;
    std::vector<std::string> groups;  // group and identifier, in the library's order
    std::vector<Reading> readings;
  };
  const Case cases[] = {
      {"intel",
       {"Motherboard /motherboard", "Cpu /intelcpu/0", "GpuIntel /gpu-intel-integrated/pci_8086&dev_4692/0",
        "Memory /ram", "Memory /ram/generic", "Network /nic/{6B2F6A54-1D3C-4E8A-9E1B-2F0C1B7A9D11}",
        "Network /nic/{0D4E77C2-5B8F-4D7A-A2E0-7C3B9F1E4A22}", "Storage /nvme/0"},
       {{{"ASRock B660M Pro RS", "Nuvoton NCT6796D-R"}, "Temperature", "Temperature #1", 38},
        // A float written so that it reads back as the decimal the library shows.
        {{"ASRock B660M Pro RS", "Nuvoton NCT6796D-R"}, "Voltage", "Vcore", 1.104},
        {{"12th Gen Intel Core i5-12400"}, "Temperature", "CPU Package", 52},
        {{"12th Gen Intel Core i5-12400"}, "Temperature", "Core Average", 48.5},
        {{"12th Gen Intel Core i5-12400"}, "Power", "CPU Package", 18.75},
        {{"12th Gen Intel Core i5-12400"}, "Power", "CPU Cores", std::nullopt},  // NaN
        {{"Intel(R) UHD Graphics 730"}, "Power", "GPU Power", std::nullopt},     // no value
        {{"Generic Memory", "DIMM #1"}, "Temperature", "DIMM #1", std::nullopt},  // infinite
        {{"\xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91"}, "Throughput", "Download Speed", 131072},
        {{"Wi-Fi \"5G\"\\home\t\x01"}, "Throughput", "Upload Speed", 0}}},
      {"amd",
       {"Cpu /amdcpu/0", "GpuAmd /gpu-amd/0", "Memory /ram", "Motherboard /motherboard",
        "Network /nic/{A1B2C3D4-0000-4000-8000-000000000001}", "Storage /nvme/0"},
       {{{"AMD Ryzen 7 7840HS"}, "Temperature", "Core (Tctl/Tdie)", 61.5},
        {{"AMD Ryzen 7 7840HS"}, "Power", "Package", 24.75},
        {{"AMD Radeon 780M Graphics"}, "Temperature", "GPU VR SoC", 55},
        {{"AMD Radeon 780M Graphics"}, "Power", "GPU Package", std::nullopt}}},
      {"storage",
       {"Storage /nvme/0", "Storage /ata/1", "Storage /hdd/2", "Storage /usb/3"},
       {{{"Samsung SSD 980 PRO 1TB"}, "Temperature", "Composite Temperature", 41},
        {{"Samsung SSD 980 PRO 1TB"}, "Data", "Total Space", 931.5},
        {{"CT500MX500SSD1"}, "Temperature", "Temperature", std::nullopt},
        {{"WDC WD20EZRZ-00Z5HB0"}, "Temperature", "Temperature", 35},
        {{"Seagate Expansion Desk"}, "Level", "Drive Temperature", 38}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    BridgeFolder folder;
    BridgeRun run = run_bridge(folder, c.fixture, "tree\n");
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.out.size(), 1u);
    HardwareTree t = tree_of(run.out[0]);
    EXPECT_EQ(t.error, "");
    EXPECT_EQ(groups(t), c.groups);
    for (const Reading& r : c.readings) {
      SCOPED_TRACE(r.path.back() + " " + r.type + " " + r.sensor);
      const HardwareNode* n = find(t.hardware, r.path);
      ASSERT_NE(n, nullptr);
      const HardwareSensor* s = nullptr;
      for (const HardwareSensor& x : n->sensors) {
        if (x.type == r.type && x.name == r.sensor) s = &x;
      }
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->value, r.value);
    }
  }
}

TEST(HardwareBridge, StorageSwitchDecidesWhetherDrivesAreListed) {
  SKIP_WITHOUT_MONO();
  BridgeFolder folder;
  BridgeRun run = run_bridge(folder, "intel", "tree\nstorage off\ntree\nstorage on\ntree\n");
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.out.size(), 5u);
  auto has_storage = [](const std::string& line) {
    for (const HardwareNode& n : tree_of(line).hardware) {
      if (n.group == "Storage") return true;
    }
    return false;
  };
  EXPECT_TRUE(has_storage(run.out[0]));
  EXPECT_EQ(run.out[1], R"({"storage":false})");
  EXPECT_FALSE(has_storage(run.out[2]));
  EXPECT_EQ(tree_of(run.out[2]).hardware.size(), 7u);  // the rest stays
  EXPECT_EQ(run.out[3], R"({"storage":true})");
  EXPECT_TRUE(has_storage(run.out[4]));
}

TEST(HardwareBridge, UnknownRequestsGetAnErrorLineAndServiceGoesOn) {
  SKIP_WITHOUT_MONO();
  BridgeFolder folder;
  const std::string long_request(5000, 'x');
  BridgeRun run = run_bridge(folder, "amd",
                             "bogus\n\n  tree  \r\n" + long_request + "\n\xFF\xFE{\"json\":1}\nstorage  on\ntree\n");
  EXPECT_EQ(run.status, 0);  // the end of the input ends it
  ASSERT_EQ(run.out.size(), 7u);
  EXPECT_EQ(run.out[0], R"({"error":"unknown request: bogus"})");
  EXPECT_EQ(run.out[1], R"({"error":"empty request"})");
  EXPECT_EQ(tree_of(run.out[2]).hardware.size(), 6u);  // blanks and CR around a request are fine
  EXPECT_EQ(run.out[3], R"({"error":"request longer than 1024 characters"})");
  // Undecodable bytes come back replaced, inside a valid line.
  Outcome<HardwareTree> garbage = read_hardware_tree(run.out[4]);
  ASSERT_FALSE(garbage.ok());
  EXPECT_NE(garbage.error().find("unknown request: "), std::string::npos) << run.out[4];
  EXPECT_EQ(run.out[5], R"({"error":"unknown request: storage  on"})");
  EXPECT_EQ(tree_of(run.out[6]).hardware.size(), 6u);
}

TEST(HardwareBridge, QuitEndsWithoutReadingFurther) {
  SKIP_WITHOUT_MONO();
  BridgeFolder folder;
  BridgeRun run = run_bridge(folder, "intel", "quit\ntree\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.empty());
}

TEST(HardwareBridge, FailingUpdateKeepsHardwareReadBeforeIt) {
  SKIP_WITHOUT_MONO();
  BridgeFolder folder;
  // The first update (at the open) works; the CPU fails every later one.
  BridgeRun run = run_bridge(folder, "failing-update", "tree\ntree\n");
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.out.size(), 2u);
  for (const std::string& line : run.out) {
    HardwareTree t = tree_of(line);
    EXPECT_EQ(t.error, "sensor read timed out");
    ASSERT_EQ(t.hardware.size(), 1u);
    EXPECT_EQ(t.hardware[0].group, "Motherboard");
    EXPECT_EQ(t.hardware[0].sub.at(0).sensors.size(), 4u);
  }
}

TEST(HardwareBridge, StartMessages) {
  SKIP_WITHOUT_MONO();
  std::vector<std::string> all_fail;
  for (int i = 1; i <= 5; ++i) {
    all_fail.push_back("尝试初始化硬件监控 (尝试 " + std::to_string(i) + "/5)");
    all_fail.push_back("硬件监控初始化失败 (尝试 " + std::to_string(i) +
                       "): driver could not be loaded (access denied)");
  }
  all_fail.push_back("错误：经过 5 次尝试后未能初始化硬件监控");
  all_fail.push_back("硬件监控初始化失败: driver could not be loaded (access denied)");
  const std::vector<std::string> third_time{
      "尝试初始化硬件监控 (尝试 1/5)", "硬件监控初始化失败 (尝试 1): driver not ready",
      "尝试初始化硬件监控 (尝试 2/5)", "硬件监控初始化失败 (尝试 2): driver not ready",
      "尝试初始化硬件监控 (尝试 3/5)", "硬件监控初始化成功!"};

  {
    SCOPED_TRACE("every open fails");
    BridgeFolder folder;
    const auto started = std::chrono::steady_clock::now();
    BridgeRun run = run_bridge(folder, "failing-open", "tree\n", {"--retry-delay-ms", "1"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(14));  // not 5 x 3 s
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(run.err, all_fail);
  }
  {
    SCOPED_TRACE("the third open works");
    BridgeFolder folder;
    BridgeRun run = run_bridge(folder, "flaky-open", "tree\n", {"--retry-delay-ms", "1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, third_time);
    ASSERT_EQ(run.out.size(), 1u);
    EXPECT_EQ(tree_of(run.out[0]).hardware.size(), 8u);
  }
  {
    SCOPED_TRACE("library missing beside the program");
    BridgeFolder folder(false);
    BridgeRun run = run_bridge(folder, "intel", "tree\n", {"--retry-delay-ms", "1"});
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.err.size(), 13u);
    EXPECT_EQ(run.err[0].rfind("LibreHardwareMonitorLib初始化失败  " + folder.dir.path().string() + "  ", 0), 0u)
        << run.err[0];
    EXPECT_GT(run.err[0].size(), ("LibreHardwareMonitorLib初始化失败  " + folder.dir.path().string() + "  ").size());
    EXPECT_EQ(run.err[1], "尝试初始化硬件监控 (尝试 1/5)");
    EXPECT_EQ(run.err[2].rfind("硬件监控初始化失败 (尝试 1): ", 0), 0u);
    EXPECT_EQ(run.err[11], "错误：经过 5 次尝试后未能初始化硬件监控");
  }
  {
    SCOPED_TRACE("library in the folder given");
    BridgeFolder folder(false);
    BridgeRun run = run_bridge(folder, "intel", "tree\n", {"--library-dir", kStandIn.parent_path().string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, (std::vector<std::string>{"尝试初始化硬件监控 (尝试 1/5)", "硬件监控初始化成功!"}));
    ASSERT_EQ(run.out.size(), 1u);
    EXPECT_EQ(tree_of(run.out[0]).hardware.size(), 8u);
  }
  {
    SCOPED_TRACE("bad arguments");
    BridgeFolder folder;
    BridgeRun run = run_bridge(folder, "intel", "tree\n", {"--retry-delay-ms", "soon"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.empty());
  }
}

// The service's client with the real bridge: trees through the hardware step
// into the flat table, the storage switch across cycles, and a bridge that
// cannot open the monitor.
TEST(HardwareBridge, ClientReadsTheTreeAcrossCycles) {
  SKIP_WITHOUT_MONO();
  BridgeFolder folder;
  ::setenv("CASESCREEN_HW_FIXTURE", "intel", 1);
  RepeatFilter notices;
  std::vector<std::string> messages;
  BridgeSettings settings;
  settings.argv = {kMono, folder.exe().string(), "--retry-delay-ms", "1"};
  settings.start_limit = std::chrono::seconds(60);
  settings.answer_limit = std::chrono::seconds(20);
  HardwareBridgeClient client(settings, notices, [&](const std::string& m) { messages.push_back(m); });
  WindowsTreeState state;
  auto has_disks = [&] { return !client.tree().hardware.empty() && client.tree().hardware.back().group == "Storage"; };

  bool answered = false;
  for (int i = 0; i < 5 && !answered; ++i) answered = client.request_tree();
  ASSERT_TRUE(answered);
  EXPECT_EQ(messages, (std::vector<std::string>{"尝试初始化硬件监控 (尝试 1/5)", "硬件监控初始化成功!"}));
  EXPECT_TRUE(has_disks()) << "the monitor opens with its storage group on";
  Json tree = build_hardware_tree(client.tree().hardware, state, notices);
  const Json flat = system_info_win(tree, state, 5.0, "NO");
  EXPECT_EQ(flat["cpu_temperature"], 52);
  EXPECT_EQ(flat["gpu_temperature"], 48.5) << "an Intel machine shows the cores' average";
  EXPECT_EQ(flat["cpu_power"], 18.75);
  EXPECT_EQ(flat["storage_ssd"].size(), 1u);

  EXPECT_TRUE(client.set_storage(false));
  ASSERT_TRUE(client.request_tree());
  EXPECT_FALSE(has_disks());
  tree = build_hardware_tree(client.tree().hardware, state, notices);
  EXPECT_TRUE(tree["Storage"].contains("All")) << "the drives of the last refresh are carried";
  EXPECT_TRUE(client.set_storage(true));
  ASSERT_TRUE(client.request_tree());
  EXPECT_TRUE(has_disks());
  EXPECT_TRUE(client.running());
}

TEST(HardwareBridge, ClientPassesOnTheMessagesOfABridgeThatCannotOpen) {
  SKIP_WITHOUT_MONO();
  BridgeFolder folder;
  ::setenv("CASESCREEN_HW_FIXTURE", "failing-open", 1);
  RepeatFilter notices;
  std::vector<std::string> messages;
  BridgeSettings settings;
  settings.argv = {kMono, folder.exe().string(), "--retry-delay-ms", "1"};
  settings.start_limit = std::chrono::seconds(60);
  settings.answer_limit = std::chrono::seconds(20);
  HardwareBridgeClient client(settings, notices, [&](const std::string& m) { messages.push_back(m); });
  testing::internal::CaptureStdout();
  bool answered = false;
  for (int i = 0; i < 5 && !answered && messages.size() < 12; ++i) answered = client.request_tree();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(answered);
  EXPECT_FALSE(client.running());
  ASSERT_EQ(messages.size(), 12u);
  EXPECT_EQ(messages[0], "尝试初始化硬件监控 (尝试 1/5)");
  EXPECT_EQ(messages[10], "错误：经过 5 次尝试后未能初始化硬件监控");
  EXPECT_EQ(out, "Hardware数据获取错误: the hardware bridge ended\n");
}

}  // namespace
}  // namespace cs::telemetry
