#include "telemetry/intel_gpu_monitor.h"

#include "tool_rig.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

namespace cs::telemetry {
namespace {

using namespace std::chrono_literals;
using test::fixture_dir;
using test::ScopedEnv;
using test::TempDir;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const std::filesystem::path kTool = fixture_dir() / "intel/intel_gpu_top";

// A /proc/cpuinfo naming the given model.
struct CpuRoot {
  TempDir dir;
  explicit CpuRoot(const std::string& model = "12th Gen Intel(R) Core(TM) i5-1235U") {
    std::filesystem::create_directories(dir / "proc");
    test::write_text(dir / "proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: " + model +
                                               "\nflags\t\t: fpu vme\n\nprocessor\t: 1\nmodel name\t: " + model + "\n");
  }
};

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

TEST(IntelGpuMonitor, PurifyCutsTheObjectAndDropsBlanks) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"   ", ""},
      {"}, {", ""},
      {"no braces", ""},
      {" {\"a\": 1}, ", "{\"a\":1}"},
      {"{\"name\": \"Xorg server\"}", "{\"name\":\"Xorgserver\"}"},
      {"[ {\t\"a\" :\n{ \"b\": 2 } } ]", "{\"a\":{\"b\":2}}"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(IntelGpuMonitor::repair_stream_text(in), out) << in;
}

TEST(IntelGpuMonitor, RenderAndPowerParsing) {
  struct Case {
    const char* json;
    std::optional<double> render, power;
  };
  const Case cases[] = {
      {R"({"engines": {"Render/3D": {"busy": 12.5}}, "power": {"Package": 3.25}})", 12.5, 3.25},
      {R"({"engines": {"Render/3D": {"busy": "7.5"}}, "power": {"Package": null}})", 7.5, 0.0},
      {R"({"engines": {"Render/3D": {"busy": null}}, "power": {"GPU": 1}})", 0.0, std::nullopt},
      {R"({"engines": {"Render/3D/0": {"busy": 50}}})", 0.0, std::nullopt},
      {R"({"engines": {"Render/3D": {"busy": "high"}}, "power": {"Package": "n/a"}})", std::nullopt, std::nullopt},
      {R"({"engines": {"Render/3D": {"busy": " 1e999 "}}, "power": {"Package": "2.5 W"}})", std::nullopt, std::nullopt},
      {R"({"engines": {"Render/3D": {"busy": " 25 "}}, "power": {"Package": true}})", 25.0, 1.0},
      {R"({"engines": ["Render/3D"], "power": []})", std::nullopt, std::nullopt},
      {R"([1, 2])", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Json data = Json::parse(c.json);
    CaptureStdout();
    EXPECT_EQ(IntelGpuMonitor::_parse_render_load(data), c.render) << c.json;
    EXPECT_EQ(IntelGpuMonitor::_parse_power_load(data), c.power) << c.json;
    const std::string out = GetCapturedStdout();
    if (!c.render) {
      EXPECT_NE(out.find("错误：解析Render/3D负载失败，JSON字段不匹配（请检查intel_gpu_top版本）\n当前JSON结构参考："),
                std::string::npos)
          << out;
    }
    if (!c.power) {
      EXPECT_NE(out.find("当前JSON结构参考："), std::string::npos) << c.json;
    } else if (c.render) {
      EXPECT_EQ(out, "") << c.json;
    }
  }
}

TEST(IntelGpuMonitor, CutsTheToolsStreamIntoSamples) {
  const platform::ErrorLog log;
  CpuRoot cpu;
  ScopedEnv stream("CS_GPU_STREAM", (fixture_dir() / "intel/stream.json").string());
  ScopedEnv err("CS_GPU_STDERR", "Failed to initialize PMU! (Permission denied)\n");
  CaptureStdout();
  {
    IntelGpuMonitor monitor(log, kTool, cpu.dir.path());
    EXPECT_TRUE(monitor.start_monitor());
    ASSERT_TRUE(wait_for([&] { return monitor.reader_finished(); }));
    std::vector<double> loads;
    std::vector<std::optional<double>> powers;
    while (auto s = monitor.get_latest_data(0.05)) {
      loads.push_back(s->render_3d);
      powers.push_back(s->gpu_power);
      EXPECT_TRUE(s->raw_data.is_object());
      EXPECT_GT(s->timestamp, 1.6e9);
    }
    EXPECT_EQ(loads, (std::vector<double>{12.345678, 3.5, 7.25, 42.5}));
    EXPECT_EQ(powers, (std::vector<std::optional<double>>{4.875312, std::nullopt, 0.0, 2.5}));
    monitor.stop_monitor();
  }
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("GPU监控已启动（JSON格式），持续采集数据（已过滤无关输出）\n"), std::string::npos);
  EXPECT_NE(out.find("警告：JSON解析失败，净化后内容：{thisisnotjson}... 错误："), std::string::npos) << out;
  EXPECT_NE(out.find("错误：解析Render/3D负载失败"), std::string::npos);
  EXPECT_NE(out.find("子进程错误输出：Failed to initialize PMU! (Permission denied)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("警告：未获取到GPU数据，队列为空（排查：1.sudo运行 2.intel_gpu_top版本 3.是否有GPU输出）\n"),
            std::string::npos);
  EXPECT_NE(out.find("GPU监控已停止\n"), std::string::npos);
  EXPECT_EQ(out.find("找到端口"), std::string::npos);
}

TEST(IntelGpuMonitor, QueueKeepsTheNewestTen) {
  const platform::ErrorLog log;
  CpuRoot cpu;
  ScopedEnv stream("CS_GPU_STREAM", (fixture_dir() / "intel/fifteen.json").string());
  CaptureStdout();
  IntelGpuMonitor monitor(log, kTool, cpu.dir.path());
  ASSERT_TRUE(monitor.start_monitor());
  ASSERT_TRUE(wait_for([&] { return monitor.reader_finished(); }));
  std::vector<double> loads;
  while (auto s = monitor.get_latest_data(0.05)) loads.push_back(s->render_3d);
  monitor.stop_monitor();
  GetCapturedStdout();
  EXPECT_EQ(loads, (std::vector<double>{6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
}

TEST(IntelGpuMonitor, EndlessRecordsAndLinesCostAtMostTheRecordBudget) {
  const platform::ErrorLog log;
  CpuRoot cpu;
  TempDir dir;
  const std::string good = "{\"engines\": {\"Render/3D\": {\"busy\": 5.5}}}\n";
  std::string stream = "{\n";                                  // a record that never closes...
  for (int i = 0; i < 80000; ++i) stream += "\"k\": [{\"x\": 1234567890},\n";
  stream += "}}}}\n" + good;                                    // ...then a good one
  stream += "{\"pad\": \"" + std::string(3u << 20, 'a') + "\"}\n" + good;  // one 3 MiB line
  test::write_text(dir / "stream.json", stream);
  ScopedEnv env("CS_GPU_STREAM", (dir / "stream.json").string());
  CaptureStdout();
  IntelGpuMonitor monitor(log, kTool, cpu.dir.path());
  ASSERT_TRUE(monitor.start_monitor());
  ASSERT_TRUE(wait_for([&] { return monitor.reader_finished(); }));
  std::vector<double> loads;
  while (auto s = monitor.get_latest_data(0.05)) loads.push_back(s->render_3d);
  monitor.stop_monitor();
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(loads, (std::vector<double>{5.5, 5.5}));
  EXPECT_NE(out.find("警告：GPU JSON记录过长，已丢弃"), std::string::npos);
}

TEST(IntelGpuMonitor, StartOnlyOnTheOneIntelModel) {
  const platform::ErrorLog log;
  CpuRoot other("AMD Ryzen 7 7840HS w/ Radeon 780M Graphics");
  CaptureStdout();
  {
    IntelGpuMonitor monitor(log, kTool, other.dir.path());
    EXPECT_EQ(monitor.cpuinfo(), "AMD Ryzen 7 7840HS w/ Radeon 780M Graphics");
    EXPECT_FALSE(monitor.start_monitor());
    monitor.stop_monitor();
  }
  {
    IntelGpuMonitor never(log, kTool, other.dir.path());
    never.stop_monitor();
  }
  EXPECT_EQ(GetCapturedStdout(), "");

  CpuRoot intel;
  ScopedEnv stream("CS_GPU_STREAM", (fixture_dir() / "intel/fifteen.json").string());
  ScopedEnv keep("CS_GPU_KEEP", "yes");
  CaptureStdout();
  IntelGpuMonitor monitor(log, kTool, intel.dir.path());
  EXPECT_TRUE(monitor.start_monitor());
  EXPECT_TRUE(monitor.start_monitor());
  monitor.stop_monitor();
  monitor.stop_monitor();
  EXPECT_EQ(GetCapturedStdout(),
            "GPU监控已启动（JSON格式），持续采集数据（已过滤无关输出）\n监控已在运行中\nGPU监控已停止\n");
}

TEST(IntelGpuMonitor, ToolThatIsMissingOrFailsItsCheck) {
  const platform::ErrorLog log;
  CpuRoot cpu;
  struct Case {
    const char* name;
    std::filesystem::path tool;
    const char* check_fail;
    std::string message;
  };
  const std::filesystem::path missing = cpu.dir / "intel/intel_gpu_top";
  const Case cases[] = {
      {"missing", missing, nullptr,
       "错误：未找到可执行文件 " + missing.string() + "，请检查intel-gpu-tools是否安装\n"},
      {"check fails", kTool, "intel_gpu_top: No device filter specified and no discrete/integrated i915 devices found",
       "错误：intel_gpu_top执行失败，错误信息：intel_gpu_top: No device filter specified and no discrete/integrated "
       "i915 devices found\n\n"},
  };
  for (const Case& c : cases) {
    std::optional<ScopedEnv> fail;
    if (c.check_fail) fail.emplace("CS_GPU_CHECK_FAIL", c.check_fail);
    CaptureStdout();
    IntelGpuMonitor monitor(log, c.tool, cpu.dir.path());
    EXPECT_TRUE(monitor.start_monitor()) << c.name;
    ASSERT_TRUE(wait_for([&] { return monitor.reader_finished(); })) << c.name;
    EXPECT_FALSE(monitor.get_latest_data(0.05).has_value());
    EXPECT_TRUE(monitor.start_monitor()) << "still counts as running: " << c.name;
    monitor.stop_monitor();
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find(c.message), std::string::npos) << c.name << "\n" << out;
    EXPECT_NE(out.find("监控已在运行中"), std::string::npos) << c.name;
  }
}

TEST(IntelGpuMonitor, StopEndsAToolThatIgnoresTheTerminateSignal) {
  const platform::ErrorLog log;
  CpuRoot cpu;
  TempDir dir;
  ScopedEnv stream("CS_GPU_STREAM", (fixture_dir() / "intel/fifteen.json").string());
  ScopedEnv keep("CS_GPU_KEEP", "stubborn");
  ScopedEnv pidfile("CS_GPU_PIDFILE", (dir / "pid").string());
  const GpuMonitorTimings timings{300ms};
  CaptureStdout();
  IntelGpuMonitor monitor(log, kTool, cpu.dir.path(), timings);
  ASSERT_TRUE(monitor.start_monitor());
  ASSERT_TRUE(monitor.get_latest_data(10).has_value());
  const pid_t pid = std::stoi(test::read_text(dir / "pid"));
  const auto start = std::chrono::steady_clock::now();
  monitor.stop_monitor();
  const auto took = std::chrono::steady_clock::now() - start;
  GetCapturedStdout();
  EXPECT_GE(took, timings.stop_grace) << "the tool ended before the grace period was out";
  EXPECT_LT(took, timings.stop_grace + 3s);
  EXPECT_TRUE(monitor.reader_finished());
  EXPECT_NE(::kill(pid, 0), 0) << "tool still alive";
}

}  // namespace
}  // namespace cs::telemetry
