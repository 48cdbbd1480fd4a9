// The service binary against the screen emulator: instance lock, stop request,
// panel showings, a screen that vanishes, and bad configuration.
#include "support/emulator_process.h"
#include "support/png_fixture.h"
#include "support/service_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

namespace cs::playback {
namespace {

namespace fs = std::filesystem;
using test::config_with_panels;
using test::EmulatorProcess;
using test::ServiceProcess;
using test::ServiceTree;

Json panel(const std::string& img) {
  return Json{{"id", img}, {"name", img}, {"type", 5}, {"checked", true}, {"img", img}, {"sensor", Json::array()}};
}

long long count(const Json& stats, const char* key) { return stats.value(key, 0LL); }

TEST(ServiceProcess, SecondInstanceIsRefusedAndSigtermSwitchesTheScreenOff) {
  EmulatorProcess emu;
  ServiceTree tree;
  tree.write_shipped_config(config_with_panels(Json::array({panel("")})));
  ServiceProcess first(tree, emu.device_path());
  first.wait_for_output("成功连接:");
  emu.wait_for_frames(1);
  EXPECT_EQ(test::read_text(tree.lock_file()), std::to_string(first.pid()));

  ServiceProcess second(tree, emu.device_path());
  EXPECT_EQ(second.wait_exit(), 1);
  EXPECT_NE(second.output().find("程序已在运行中，禁止重复启动！"), std::string::npos) << second.output();
  EXPECT_EQ(test::read_text(tree.lock_file()), std::to_string(first.pid())) << "the first instance keeps its lock";

  const long long offs_before = count(emu.stats(), "screen_off_commands");
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait_exit(std::chrono::seconds(15)), 0);
  const std::string out = first.output();
  EXPECT_NE(out.find("\n接收到信号: signum=15 (SIGTERM)，开始优雅退出..."), std::string::npos) << out;
  EXPECT_NE(out.find("正在关闭服务器..."), std::string::npos);
  EXPECT_GT(count(emu.stats(), "screen_off_commands"), offs_before) << "the screen is switched off at exit";
  EXPECT_FALSE(fs::exists(tree.lock_file()));
}

TEST(ServiceProcess, EveryShowingStartsWithAWholeFrameOfItsBackground) {
  EmulatorProcess emu;
  ServiceTree tree;
  test::write_png(tree.resources() / "sys_img" / "red.png", 960, 376, 255, 0, 0);
  test::write_png(tree.resources() / "sys_img" / "blue.png", 96, 38, 0, 0, 255);  // stretched to the frame
  tree.write_shipped_config(config_with_panels(Json::array({panel("red.png"), panel("blue.png")}), "1"));
  ServiceProcess svc(tree, emu.device_path());

  // Showings alternate every second; each first frame is whole and shows its picture.
  std::vector<std::pair<int, int>> seen;  // first two bytes of the frame buffer
  emu.wait_for_frames(1);
  for (int i = 0; i < 3; ++i) {
    long long frames = count(emu.stats(), "frames");
    emu.wait_for([&](const Json& s) {
      return count(s, "frames") > frames && s["last_frame"].value("packets", 0LL) == 15360;
    });
    device::Bytes fb = emu.frame_buffer();
    seen.emplace_back(fb[0], fb[1]);
  }
  const std::pair<int, int> red{0x00, 0xF8}, blue{0x1F, 0x00};
  bool saw_red = false, saw_blue = false;
  for (auto& p : seen) {
    saw_red = saw_red || p == red;
    saw_blue = saw_blue || p == blue;
  }
  EXPECT_TRUE(saw_red && saw_blue);
  EXPECT_TRUE(svc.running());
}

TEST(ServiceProcess, ScreenVanishingMidFrameIsFoundAgainAndGetsAWholeFrame) {
  EmulatorProcess emu;
  emu.fault("vanish 100 3");  // the first frame dies after 100 packets; back 3 s later
  ServiceTree tree;
  tree.write_shipped_config(config_with_panels(Json::array({panel("")})));
  ServiceProcess svc(tree, emu.device_path());

  std::size_t at = svc.wait_for_output("关闭端口-2", std::chrono::seconds(30));
  svc.wait_for_output("成功连接:", std::chrono::seconds(30), at);
  Json stats = emu.wait_for(
      [](const Json& s) { return count(s, "frames") >= 1 && s["last_frame"].value("packets", 0LL) == 15360; },
      std::chrono::seconds(30));
  EXPECT_GE(count(stats, "vanishes"), 1);
  EXPECT_NE(svc.output().find(" 发送失败"), std::string::npos) << svc.output();
  EXPECT_TRUE(svc.running()) << "the process never exits for a lost screen";
}

TEST(ServiceProcess, BadConfigurationIsReportedAndTheLoopGoesOn) {
  EmulatorProcess emu;
  ServiceTree tree;
  Json good = config_with_panels(Json::array({panel("")}), "1");
  tree.write_config(good);
  ServiceProcess svc(tree, emu.device_path());
  std::size_t at = svc.wait_for_output("成功连接:");
  emu.wait_for_frames(1);

  struct Step {
    std::string text;  // written to Deriziz3.json
    std::string expected;
  };
  Json bad_switch = good;
  bad_switch["setup"]["switchTime"] = "1.5";
  Json missing_picture = config_with_panels(Json::array({panel("missing.png")}), "1");
  Json path_picture = config_with_panels(Json::array({panel("../Deriziz3_linux.json")}), "1");
  Json beyond = good;
  beyond["mianban"] = Json::array({7});
  Json huge_switch = good;
  huge_switch["setup"]["switchTime"] = "9999999999";
  Json text_type = good;
  text_type["setup"]["type"] = "abc";
  for (const Step& step : std::vector<Step>{{"{ not json", "json配置文件错误: "},
                                            {bad_switch.dump(), "json配置文件错误: "},
                                            {beyond.dump(), "json配置文件错误: "},
                                            {huge_switch.dump(), "json配置文件错误: switchTime 9999999999 is outside"},
                                            {text_type.dump(), "json配置文件错误: type is not an integer: \"abc\""},
                                            {missing_picture.dump(), "打开图片时发生错误: "},
                                            {path_picture.dump(), "打开图片时发生错误: "}}) {
    test::write_text(tree.data() / "Deriziz3.json", step.text);
    at = svc.wait_for_output(step.expected, std::chrono::seconds(20), at);
  }
  // Back to a good configuration: frames flow again.
  tree.write_config(good);
  long long frames = count(emu.stats(), "frames");
  emu.wait_for([&](const Json& s) { return count(s, "frames") > frames + 1; });
  EXPECT_TRUE(svc.running());
}

// A settings file cut short by a hand edit, met at start: kept aside, and the
// shipped panels show with the owner's login and settings carried over.
TEST(ServiceProcess, DamagedSettingsFileAtStartIsKeptAsideAndTheShippedPanelsShow) {
  EmulatorProcess emu;
  ServiceTree tree;
  tree.write_shipped_config(config_with_panels(Json::array({panel("")}), "1"));
  Json owners = config_with_panels(Json::array(), "3");
  owners["credentials"]["password"] = "owners-pw";
  const std::string text = owners.dump(2);
  const std::string damaged = text.substr(0, text.find("\"mianban\""));
  test::write_text(tree.data() / "Deriziz3.json", damaged);

  ServiceProcess svc(tree, emu.device_path());
  svc.wait_for_output("原文件已另存为 Deriziz3.json.damaged-");
  emu.wait_for_frames(1);
  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(tree.data())) {
    if (entry.path().filename().string().rfind("Deriziz3.json.damaged-", 0) == 0) copies.push_back(entry.path());
  }
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(test::read_text(copies[0]), damaged);
  const Json repaired = Json::parse(test::read_text(tree.data() / "Deriziz3.json"));
  EXPECT_EQ(repaired["setup"]["switchTime"], "3") << "the owner's settings are kept";
  EXPECT_EQ(repaired["diy"].size(), 1u);
  EXPECT_NE(svc.output().find("保留了 credentials（取自原文件完好的部分）、setup（取自原文件完好的部分）"), std::string::npos)
      << svc.output();
  EXPECT_TRUE(svc.running());
}

}  // namespace
}  // namespace cs::playback
