// The screen link against the emulator on a real pseudo-terminal.
#include "device/display_link.h"
#include "device/rgb565.h"
#include "device/send_data.h"
#include "support/emulator_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace cs::device {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using test::EmulatorProcess;

// Waits shortened for the tests of the slow failure paths.
LinkTimings quick_timings() {
  LinkTimings t;
  t.write_timeout = std::chrono::milliseconds(300);
  t.retry_pause = std::chrono::milliseconds(10);
  t.close_before = std::chrono::milliseconds(0);
  t.close_after = std::chrono::milliseconds(0);
  t.failed_attempt = std::chrono::milliseconds(0);
  t.reply_wait = std::chrono::milliseconds(400);
  t.connected = std::chrono::milliseconds(0);
  t.shutdown = std::chrono::milliseconds(0);
  return t;
}

raster::Image solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  raster::Image img(raster::kFrameWidth, raster::kFrameHeight);
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = r;
    img.rgba[i + 1] = g;
    img.rgba[i + 2] = b;
    img.rgba[i + 3] = 255;
  }
  return img;
}

long long n(const Json& s, const char* key) { return s.at(key).get<long long>(); }

int count_of(const std::string& text, const std::string& needle) {
  int count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// Console lines printed while f runs.
template <class F>
std::string printed(F&& f) {
  testing::internal::CaptureStdout();
  try {
    f();
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  return testing::internal::GetCapturedStdout();
}

struct LinkTest : ::testing::Test {
  EmulatorProcess emu;
  std::atomic<bool> power{false};
  ServiceCounters counters;
  bool wanted_on = true;

  DisplayLink make_link(LinkTimings timings = {}) {
    return DisplayLink([this] { return wanted_on; }, power, counters, timings, emu.device_path());
  }
};

TEST_F(LinkTest, HandshakeNeedsAnAInTheReply) {
  struct Case {
    const char* fault;
    bool linked;
    const char* line;
  };
  const Case cases[] = {
      {"reply A", true, "成功连接: A\n"},
      {"reply ok, ready: A1", true, "成功连接: ok, ready: A1\n"},
      {"reply-none", false, "连接失败: \n"},
      {"reply busy", false, "连接失败: busy\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    emu.fault(c.fault);
    DisplayLink link = make_link();
    bool ok = false;
    std::string out = printed([&] { ok = link.open_link(); });
    EXPECT_EQ(ok, c.linked);
    EXPECT_EQ(link.linked(), c.linked);
    EXPECT_EQ(link.screen_on, c.linked);
    EXPECT_THAT(out, HasSubstr("找到端口: " + emu.device_path() + "\n"));
    EXPECT_THAT(out, HasSubstr(c.line));
  }
  Json s = emu.stats();
  EXPECT_EQ(n(s, "screen_on_commands"), 4);
  EXPECT_EQ(n(s, "screen_off_commands"), 0);
}

TEST_F(LinkTest, ScreenOffAtConnectionStillCountsAsOn) {
  wanted_on = false;
  DisplayLink link = make_link();
  ASSERT_TRUE(link.open_link());
  EXPECT_TRUE(link.screen_on);
  Json s = emu.wait_for([](const Json& s) { return n(s, "screen_off_commands") == 1; });
  EXPECT_EQ(n(s, "screen_on_commands"), 0);

  // The loop's first set_screen(false) sends the screen-off command again.
  std::string out = printed([&] { link.set_screen(false); });
  EXPECT_EQ(out, "数据变化-1： False\n");
  EXPECT_FALSE(link.screen_on);
  out = printed([&] { link.set_screen(false); });
  EXPECT_EQ(out, "");
  out = printed([&] { link.set_screen(true); });
  EXPECT_EQ(out, "数据变化-2： True\n");
  EXPECT_TRUE(link.screen_on);
  out = printed([&] { link.set_screen(true); });
  EXPECT_EQ(out, "");
  s = emu.wait_for([](const Json& s) { return n(s, "screen_on_commands") == 1; });
  EXPECT_EQ(n(s, "screen_off_commands"), 2);
  EXPECT_TRUE(s.at("screen_on").get<bool>());

  out = printed([&] { link.close_link(); });
  EXPECT_FALSE(link.linked());
  s = emu.wait_for([](const Json& s) { return n(s, "screen_off_commands") == 3; });
  EXPECT_FALSE(s.at("screen_on").get<bool>());
}

TEST_F(LinkTest, OnlyChangedBlocksGoOutWithinAShowing) {
  DisplayLink link = make_link();
  ASSERT_TRUE(link.open_link());
  const raster::Image a = solid(40, 80, 120);

  // First frame of the showing: every block, in order, 906,264 bytes.
  link.start_showing();
  ASSERT_EQ(link.send_frame(a), FrameResult::sent);
  Json s = emu.wait_for_frames(1);
  EXPECT_EQ(n(s.at("last_frame"), "packets"), 15360);
  EXPECT_EQ(n(s.at("last_frame"), "bytes"), 906264);
  EXPECT_TRUE(s.at("last_frame").at("in_order").get<bool>());
  EXPECT_EQ(n(s.at("last_frame"), "first_offset"), 0);
  EXPECT_EQ(n(s.at("last_frame"), "last_offset"), 0x0B03D1);  // D1 03 0B 00 on the wire
  EXPECT_TRUE(emu.frame_buffer() == convert_image_to_rgb565(a));

  // The same frame again: frame start and frame end only.
  ASSERT_EQ(link.send_frame(a), FrameResult::sent);
  s = emu.wait_for_frames(2);
  EXPECT_EQ(n(s.at("last_frame"), "packets"), 0);
  EXPECT_EQ(n(s.at("last_frame"), "bytes"), 24);

  struct Change {
    int x, y;
    long long packets;
    long long first_offset;
  };
  const Change changes[] = {{500, 100, 1, (2 * (960 * 100 + 500)) / 47 * 47}, {23, 0, 2, 0}};
  long long frames = 2;
  raster::Image img = a;
  for (const auto& c : changes) {
    SCOPED_TRACE(c.x);
    std::fill_n(img.pixel(c.x, c.y), 3, std::uint8_t{255});
    ASSERT_EQ(link.send_frame(img), FrameResult::sent);
    s = emu.wait_for_frames(++frames);
    EXPECT_EQ(n(s.at("last_frame"), "packets"), c.packets);
    EXPECT_EQ(n(s.at("last_frame"), "bytes"), 24 + 59 * c.packets);
    EXPECT_EQ(n(s.at("last_frame"), "first_offset"), c.first_offset);
  }
  EXPECT_TRUE(emu.frame_buffer() == convert_image_to_rgb565(img));

  // A new showing starts whole again, even with an unchanged picture.
  link.start_showing();
  ASSERT_EQ(link.send_frame(img), FrameResult::sent);
  s = emu.wait_for_frames(++frames);
  EXPECT_EQ(n(s.at("last_frame"), "packets"), 15360);
  EXPECT_EQ(n(s, "aborted_frames"), 0);
  EXPECT_EQ(n(s, "skipped_bytes"), 0);
  // The link counted what the screen received.
  EXPECT_EQ(counters.frames_sent.load(), static_cast<std::uint64_t>(frames));
  EXPECT_EQ(counters.frame_bytes_sent.load(), 2u * 906264 + 24 + (24 + 59) + (24 + 2 * 59));
  EXPECT_EQ(counters.screen_reconnects.load(), 0u);
}

TEST_F(LinkTest, ColoursArriveOnTheScreen) {
  struct Case {
    const char* name;
    std::uint8_t r, g, b;
    std::uint8_t lo, hi;
  };
  const Case cases[] = {
      {"white", 255, 255, 255, 0xFF, 0xFF}, {"red", 255, 0, 0, 0x00, 0xF8},  {"green", 0, 255, 0, 0xE0, 0x07},
      {"blue", 0, 0, 255, 0x1F, 0x00},      {"(7,3,7)", 7, 3, 7, 0x00, 0x00},
  };
  raster::Image img = solid(0x55, 0x55, 0x55);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    std::uint8_t* p = img.pixel(static_cast<int>(100 * k + 7), static_cast<int>(50 * k));
    p[0] = cases[k].r;
    p[1] = cases[k].g;
    p[2] = cases[k].b;
  }
  DisplayLink link = make_link();
  ASSERT_TRUE(link.open_link());
  ASSERT_EQ(link.send_frame(img), FrameResult::sent);
  emu.wait_for_frames(1);
  Bytes fb = emu.frame_buffer();
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    std::size_t at = 2 * (960 * 50 * k + 100 * k + 7);
    EXPECT_EQ(fb[at], cases[k].lo) << cases[k].name;
    EXPECT_EQ(fb[at + 1], cases[k].hi) << cases[k].name;
  }
}

TEST_F(LinkTest, VanishingScreenDropsTheLinkAndComesBackWhole) {
  DisplayLink link = make_link(quick_timings());
  ASSERT_TRUE(link.open_link());
  const raster::Image a = solid(0, 0, 0);
  ASSERT_EQ(link.send_frame(a), FrameResult::sent);
  emu.wait_for_frames(1);

  emu.fault("vanish 2000 3");
  const raster::Image b = solid(200, 100, 50);
  FrameResult result{};
  std::string out = printed([&] { result = link.send_frame(b); });
  EXPECT_EQ(result, FrameResult::failed);
  EXPECT_FALSE(link.linked());
  EXPECT_THAT(out, HasSubstr("发送失败: Input/output error 数据: aa55aa5508000000"));
  EXPECT_EQ(count_of(out, "发送失败: "), 3);  // three tries for a block packet
  EXPECT_THAT(out, HasSubstr("关闭端口-1\n关闭端口-2\n数据块 "));
  EXPECT_THAT(out, MatchesRegex("(.|\n)*\n数据块 [0-9]+ 发送失败\n$"));
  Json s = emu.stats();
  EXPECT_EQ(n(s, "vanishes"), 1);
  EXPECT_EQ(n(s, "frames"), 1);

  // While it is gone, attempts find nothing.
  out = printed([&] { EXPECT_FALSE(link.open_link()); });
  EXPECT_EQ(out, "找不到设备\n");

  // Back again. The screen now shows part of b; the driver still holds the
  // blocks of a, yet sending a again goes out whole.
  bool linked = false;
  for (int i = 0; i < 100 && !linked; ++i) {
    printed([&] { linked = link.open_link(); });
    if (!linked) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(linked);
  ASSERT_TRUE(emu.frame_buffer() != convert_image_to_rgb565(a));
  ASSERT_EQ(link.send_frame(a), FrameResult::sent);
  s = emu.wait_for_frames(2);
  EXPECT_EQ(n(s.at("last_frame"), "packets"), 15360);
  EXPECT_TRUE(s.at("last_frame").at("in_order").get<bool>());
  EXPECT_TRUE(emu.frame_buffer() == convert_image_to_rgb565(a));
  // The broken frame is not counted as sent; the second handshake is a reconnect.
  EXPECT_EQ(counters.frames_sent.load(), 2u);
  EXPECT_EQ(counters.screen_reconnects.load(), 1u);
}

TEST_F(LinkTest, HostGoingToSleepSwitchesTheScreenOff) {
  DisplayLink link = make_link();
  ASSERT_TRUE(link.open_link());
  ASSERT_EQ(link.send_frame(solid(1, 2, 3)), FrameResult::sent);
  emu.wait_for_frames(1);

  power = true;
  FrameResult result{};
  std::string out = printed([&] { result = link.send_frame(solid(9, 9, 9)); });
  EXPECT_EQ(result, FrameResult::host_sleeping);
  EXPECT_EQ(out, "进入休眠/睡眠状态\n");
  EXPECT_FALSE(link.linked());
  Json s = emu.wait_for([](const Json& s) { return n(s, "screen_off_commands") == 1; });
  const Json& ev = s.at("events");
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev[ev.size() - 2], "frame_start");
  EXPECT_EQ(ev[ev.size() - 1], "screen_off");
  EXPECT_EQ(n(s, "packets"), 15360);  // no block of the second frame
  EXPECT_EQ(n(s, "frames"), 1);
}

TEST_F(LinkTest, HostGoingToSleepDuringTheBlocksSkipsTheFrameEnd) {
  DisplayLink link = make_link();
  ASSERT_TRUE(link.open_link());
  // A screen that reads slower than the driver writes keeps the driver inside
  // the block loop while the flag is raised.
  emu.fault("slow 400000");
  const raster::Image img = solid(30, 60, 90);
  FrameResult result{};
  std::thread sender([&] { result = link.send_frame(img); });
  emu.wait_for([](const Json& s) { return n(s, "packets") >= 1; });
  power = true;
  sender.join();
  EXPECT_EQ(result, FrameResult::host_sleeping);
  EXPECT_TRUE(link.linked());
  ASSERT_TRUE(link.remembers_frame());
  EXPECT_TRUE(link.sent_bytes() == convert_image_to_rgb565(img));
  Json s = emu.wait_for([](const Json& s) { return n(s, "packets") == 15360; });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  s = emu.stats();
  EXPECT_EQ(n(s, "frames"), 0);  // no frame end
  EXPECT_TRUE(s.at("in_frame").get<bool>());
}

TEST_F(LinkTest, FailedAttemptsSayWhyAndLeaveNoLink) {
  struct Case {
    const char* name;
    std::function<bool()> read_setting;
    std::string port;
    const char* line;
  };
  const Case cases[] = {
      {"configuration unreadable", [] () -> bool { throw std::runtime_error("bad file"); }, emu.device_path(),
       "json配置文件错误: bad file\n"},
      {"no such device", [] { return true; }, emu.directory() + "/missing", "找不到设备\n"},
      {"not a terminal", [] { return true; }, emu.directory() + "/emulator.log", "无法打开串口: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayLink link(c.read_setting, power, counters, quick_timings(), c.port);
    bool ok = true;
    std::string out = printed([&] { ok = link.open_link(); });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(link.linked());
    EXPECT_FALSE(link.screen_on);
    EXPECT_THAT(out, HasSubstr(c.line));
  }
}

TEST_F(LinkTest, SlowScreenTimesOutAndDropsTheLink) {
  DisplayLink link = make_link(quick_timings());
  ASSERT_TRUE(link.open_link());
  emu.fault("slow 200");
  FrameResult result{};
  std::string out = printed([&] { result = link.send_frame(solid(7, 7, 7)); });
  EXPECT_EQ(result, FrameResult::failed);
  EXPECT_FALSE(link.linked());
  EXPECT_THAT(out, HasSubstr("发送失败: Write timeout 数据: aa55aa5508000000"));
  EXPECT_THAT(out, MatchesRegex("(.|\n)*关闭端口-1\n关闭端口-2\n数据块 [0-9]+ 发送失败\n$"));
  EXPECT_FALSE(link.remembers_frame());
}

TEST_F(LinkTest, AWriteThatStopsMidFrameIsTakenUpAgainWhereItStopped) {
  LinkTimings timings = quick_timings();
  timings.retry_pause = std::chrono::milliseconds(1500);  // room to let the screen read again between tries
  DisplayLink link = make_link(timings);
  ASSERT_TRUE(link.open_link());
  emu.fault("slow 20");  // about a byte every 50 ms: the first batch of block packets times out
  const raster::Image img = solid(90, 45, 180);
  FrameResult result{};
  std::string out = printed([&] {
    std::thread sender([&] { result = link.send_frame(img); });
    std::this_thread::sleep_for(std::chrono::milliseconds(900));  // after the first timeout, before the next try
    emu.fault("clear");
    sender.join();
  });
  EXPECT_EQ(result, FrameResult::sent);
  EXPECT_TRUE(link.linked());
  EXPECT_EQ(count_of(out, "发送失败: Write timeout 数据: aa55aa5508000000"), 1) << out;
  EXPECT_EQ(count_of(out, "关闭端口"), 0) << out;
  Json s = emu.wait_for_frames(1);
  EXPECT_EQ(n(s.at("last_frame"), "packets"), 15360);
  EXPECT_TRUE(s.at("last_frame").at("in_order").get<bool>());
  EXPECT_EQ(n(s, "skipped_bytes"), 0);
  EXPECT_TRUE(emu.frame_buffer() == convert_image_to_rgb565(img));
}

TEST_F(LinkTest, WrongFrameSizeIsReportedNotThrown) {
  DisplayLink link = make_link(quick_timings());
  ASSERT_TRUE(link.open_link());
  FrameResult result{};
  std::string out = printed([&] { result = link.send_frame(raster::Image(100, 100)); });
  EXPECT_EQ(result, FrameResult::failed);
  EXPECT_THAT(out, HasSubstr("发送过程出错: frame must be 960x376"));
}

// Without a port every try fails on its own, each said once, and nothing is closed.
TEST(SendData, WithoutAPortEveryTryFailsAndSaysWhy) {
  std::unique_ptr<platform::SerialPort> none;
  const std::uint8_t data[] = {0xAA, 0x55, 0x0B};
  bool sent = true;
  const std::string out = printed([&] { sent = send_data(none, data, 2, quick_timings()); });
  EXPECT_FALSE(sent);
  const std::string line = "发送失败: Attempting to use a port that is not open 数据: aa550b\n";
  EXPECT_EQ(out, line + line);
}

}  // namespace
}  // namespace cs::device
