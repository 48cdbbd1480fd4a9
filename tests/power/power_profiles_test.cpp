#include "power/power_profiles.h"

#include "support/temp_dir.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace cs::power {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A resource directory holding the recording stand-in library.
struct PowerFixture : testing::Test {
  TempDir dir;
  fs::path log = dir / "calls.log";

  void SetUp() override {
    setenv("RYZENADJ_FIXTURE_LOG", log.c_str(), 1);
    unsetenv("RYZENADJ_FIXTURE_RESULTS");
    unsetenv("RYZENADJ_FIXTURE_INIT_NULL");
  }
  void TearDown() override {
    unsetenv("RYZENADJ_FIXTURE_LOG");
    unsetenv("RYZENADJ_FIXTURE_RESULTS");
    unsetenv("RYZENADJ_FIXTURE_INIT_NULL");
  }
  void install(const char* built = build_paths::power_library) {
    fs::copy_file(built, dir / "libryzenadj.so", fs::copy_options::overwrite_existing);
  }
  std::vector<std::string> calls() const {
    std::error_code ec;
    if (!fs::exists(log, ec)) return {};
    return lines_of(test::read_text(log));
  }
  void clear_calls() { fs::remove(log); }
};

TEST_F(PowerFixture, OpeningPutsTheResourceDirectoryFirstAndInitialises) {
  install();
  setenv("LD_LIBRARY_PATH", "/opt/earlier", 1);
  CaptureStdout();
  PowerProfiles p(dir.path());
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_TRUE(p.ready());
  EXPECT_EQ(std::string(std::getenv("LD_LIBRARY_PATH")), dir.path().string() + ":/opt/earlier");
  EXPECT_EQ(calls(), std::vector<std::string>{"init_ryzenadj ok"});
  EXPECT_EQ(p.applied_power_mode(), PowerMode::none);

  unsetenv("LD_LIBRARY_PATH");
  PowerProfiles again(dir.path());
  EXPECT_EQ(std::string(std::getenv("LD_LIBRARY_PATH")), dir.path().string() + ":");
}

TEST_F(PowerFixture, MissingLibraryOrNullHandleLeavesProfilesUnready) {
  {
    CaptureStdout();
    PowerProfiles p(dir.path());  // no library installed
    const std::string out = GetCapturedStdout();
    EXPECT_FALSE(p.ready());
    EXPECT_EQ(out.rfind("加载WinRing0x64错误: ", 0), 0u) << out;
    EXPECT_NE(out.find("libryzenadj.so"), std::string::npos) << out;
    EXPECT_EQ(lines_of(out).size(), 1u);
  }
  {
    install();
    setenv("RYZENADJ_FIXTURE_INIT_NULL", "1", 1);
    CaptureStdout();
    PowerProfiles p(dir.path());
    EXPECT_EQ(GetCapturedStdout(), "RyzenAdj无法初始化\n");
    EXPECT_FALSE(p.ready());
  }
}

TEST_F(PowerFixture, FirstStepAppliesTheModeLaterIdenticalStepsOnlyReport) {
  install();
  PowerProfiles p(dir.path());
  clear_calls();

  CaptureStdout();
  p.kaishi_linux(power_mode(1), model_type(2));
  EXPECT_EQ(GetCapturedStdout(), "检测功率 1 -1 2\n重新应用配置 70\n");
  EXPECT_EQ(calls(), (std::vector<std::string>{"set_stapm_limit ok 65000", "set_fast_limit ok 70000",
                                               "set_slow_limit ok 65000", "set_max_performance ok"}));
  clear_calls();

  CaptureStdout();
  p.kaishi_linux(power_mode(1), model_type(2));
  p.kaishi_linux(power_mode(1), model_type(1));  // a changed model type alone does not re-apply
  EXPECT_EQ(GetCapturedStdout(), "检测功率 1 1 2\n检测功率 1 1 1\n");
  EXPECT_TRUE(calls().empty());

  CaptureStdout();
  p.kaishi_linux(power_mode(5), model_type(2));
  EXPECT_EQ(GetCapturedStdout(), "检测功率 5 1 2\n重新应用配置 10W\n");
  EXPECT_EQ(calls(), (std::vector<std::string>{"set_stapm_limit ok 10000", "set_fast_limit ok 10000",
                                               "set_slow_limit ok 10000", "set_power_saving ok"}));
  EXPECT_EQ(p.applied_power_mode(), PowerMode::watts10);
}

TEST_F(PowerFixture, EveryModeAndTypeGivesItsLimits) {
  install();
  struct Row {
    long long mode, type;
    const char* message;
    const char *stapm, *fast, *slow, *preference;
  };
  const Row rows[] = {
      {0, 1, "重新应用配置 54", "45000", "54000", "45000", "set_max_performance"},
      {0, 2, "重新应用配置 65", "54000", "65000", "54000", "set_max_performance"},
      {1, 1, "重新应用配置 65", "54000", "65000", "54000", "set_max_performance"},
      {1, 2, "重新应用配置 70", "65000", "70000", "65000", "set_max_performance"},
      {2, 1, "重新应用配置 45", "45000", "45000", "45000", "set_power_saving"},
      {2, 2, "重新应用配置 54", "45000", "54000", "45000", "set_power_saving"},
      {3, 1, "重新应用配置 30W", "30000", "30000", "30000", "set_power_saving"},
      {3, 2, "重新应用配置 30W", "30000", "30000", "30000", "set_power_saving"},
      {4, 1, "重新应用配置 20W", "20000", "20000", "20000", "set_power_saving"},
      {4, 2, "重新应用配置 20W", "20000", "20000", "20000", "set_power_saving"},
      {5, 1, "重新应用配置 10W", "10000", "10000", "10000", "set_power_saving"},
      {5, 2, "重新应用配置 10W", "10000", "10000", "10000", "set_power_saving"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << r.mode << " type " << r.type);
    PowerProfiles p(dir.path());
    clear_calls();
    CaptureStdout();
    p.kaishi_linux(power_mode(r.mode), model_type(r.type));
    EXPECT_EQ(GetCapturedStdout(), "检测功率 " + std::to_string(r.mode) + " -1 " + std::to_string(r.type) + "\n" +
                                       r.message + "\n");
    EXPECT_EQ(calls(), (std::vector<std::string>{std::string("set_stapm_limit ok ") + r.stapm,
                                                 std::string("set_fast_limit ok ") + r.fast,
                                                 std::string("set_slow_limit ok ") + r.slow,
                                                 std::string(r.preference) + " ok"}));
  }
}

TEST_F(PowerFixture, UnknownTypeSetsNothingButCountsTheModeAsHandled) {
  install();
  PowerProfiles p(dir.path());
  clear_calls();
  CaptureStdout();
  p.kaishi_linux(power_mode(0), model_type(3));
  p.kaishi_linux(power_mode(0), model_type(1));
  EXPECT_EQ(GetCapturedStdout(), "检测功率 0 -1 3\n检测功率 0 0 1\n");
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(p.applied_power_mode(), PowerMode::balance);
}

TEST_F(PowerFixture, RefusedCallsAreReportedAndTheRestStillRun) {
  install();
  setenv("RYZENADJ_FIXTURE_RESULTS", "set_fast_limit=-4,set_max_performance=-1", 1);
  PowerProfiles p(dir.path());
  clear_calls();
  CaptureStdout();
  CaptureStderr();
  p.kaishi_linux(power_mode(1), model_type(2));
  const std::string err = GetCapturedStderr();
  GetCapturedStdout();
  EXPECT_EQ(err, "set_fast_limit 被SMU拒绝\nset_max_performance 此家庭不支持\n");
  EXPECT_EQ(calls().size(), 4u);
  EXPECT_EQ(p.applied_power_mode(), PowerMode::performance);
}

TEST(PowerResultMessage, EachCodeHasItsText) {
  EXPECT_EQ(power_result_message("set_stapm_limit", -1), "set_stapm_limit 此家庭不支持\n");
  EXPECT_EQ(power_result_message("set_slow_limit", -3), "set_slow_limit 此SMU不支持\n");
  EXPECT_EQ(power_result_message("set_fast_limit", -4), "set_fast_limit 被SMU拒绝\n");
  EXPECT_EQ(power_result_message("set_power_saving", -2), "set_power_saving 操作未成功，原因是 -2\n");
  EXPECT_EQ(power_result_message("set_fast_limit", 17), "set_fast_limit 操作未成功，原因是 17\n");
}

TEST_F(PowerFixture, StepSkipsModesOutsideTheTable) {
  install();
  PowerProfiles p(dir.path());
  clear_calls();
  CaptureStdout();
  power_step(p, power_mode(-1), model_type(1));
  power_step(p, power_mode(6), model_type(2));
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(p.applied_power_mode(), PowerMode::none);
}

TEST_F(PowerFixture, MissingFunctionFailsTheStepWhichIsRetriedLater) {
  install(build_paths::power_library_without_power_saving);
  PowerProfiles p(dir.path());
  ASSERT_TRUE(p.ready());
  clear_calls();
  CaptureStdout();
  power_step(p, power_mode(2), model_type(1));
  std::vector<std::string> out = lines_of(GetCapturedStdout());
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "检测功率 2 -1 1");
  EXPECT_EQ(out[1], "重新应用配置 45");
  EXPECT_EQ(out[2].rfind("OperationMode错误: ", 0), 0u) << out[2];
  EXPECT_NE(out[2].find("set_power_saving"), std::string::npos) << out[2];
  EXPECT_EQ(p.applied_power_mode(), PowerMode::none);
  EXPECT_EQ(calls().size(), 3u);

  // The same mode is tried again at the next step; a mode that needs no
  // missing function then goes through.
  CaptureStdout();
  power_step(p, power_mode(2), model_type(1));
  power_step(p, power_mode(1), model_type(1));
  out = lines_of(GetCapturedStdout());
  EXPECT_EQ(out.front(), "检测功率 2 -1 1");
  EXPECT_EQ(out.back(), "重新应用配置 65");
  EXPECT_EQ(p.applied_power_mode(), PowerMode::performance);
}

}  // namespace
}  // namespace cs::power
