// The bridge client against small stand-in bridges that answer well, hang,
// die, print garbage or never come up: the last good tree stays, the failure
// is told once, and the bridge starts again after its back-off.
#include "telemetry/hardware_bridge_client.h"

#include "support/temp_dir.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace cs::telemetry {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kFakeBridge = std::string(build_paths::source_dir) + "/tests/telemetry/fixtures/fake_bridge.sh";

struct Rig {
  test::TempDir dir;
  RepeatFilter notices{std::chrono::hours(1)};
  std::vector<std::string> messages;
  std::unique_ptr<HardwareBridgeClient> client;

  explicit Rig(const std::string& mode, std::chrono::milliseconds backoff = 150ms,
               std::chrono::milliseconds max_backoff = 60s) {
    BridgeSettings s;
    s.argv = {kFakeBridge, mode, (dir.path() / "starts").string()};
    s.start_limit = 3000ms;
    s.answer_limit = 1000ms;
    s.first_backoff = backoff;
    s.max_backoff = max_backoff;
    s.stop_grace = 200ms;
    client = std::make_unique<HardwareBridgeClient>(s, notices, [this](const std::string& m) { messages.push_back(m); });
  }
  int starts() const {
    std::error_code ec;
    if (!std::filesystem::exists(dir.path() / "starts", ec)) return 0;
    const std::string text = test::read_text(dir.path() / "starts");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  // The CPU load of the tree in use: the number of the start that answered it; -1 for no tree.
  double value() const {
    const HardwareTree& t = client->tree();
    if (t.hardware.empty() || t.hardware[0].sensors.empty()) return -1;
    return t.hardware[0].sensors[0].value.value_or(-2);
  }
};

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(HardwareBridgeClient, KeepsTheLastTreeAndStartsAgainAfterAFailure) {
  struct Step {
    std::chrono::milliseconds wait_before;
    bool fresh;
    double value;  // of the tree in use after the request
  };
  struct Case {
    const char* mode;
    std::vector<Step> steps;
    int starts;
    const char* told;  // part of the one failure line; empty: none
  };
  // The first start of each stand-in answers once and then fails its way;
  // every later start answers well, with its start number as the value.
  const std::vector<Step> fail_then_recover = {
      {0ms, true, 1}, {0ms, false, 1}, {0ms, false, 1}, {250ms, true, 2}, {0ms, true, 2}};
  const Case cases[] = {
      {"good", {{0ms, true, 1}, {0ms, true, 1}, {0ms, true, 1}}, 1, ""},
      {"hang", fail_then_recover, 2, "gave no answer within 1000 ms"},
      {"die", fail_then_recover, 2, "the hardware bridge ended"},
      {"garbage", fail_then_recover, 2, "hardware tree: "},
      // A tree read part-way is used as far as it goes; the bridge stays.
      {"partial", {{0ms, true, 1}, {0ms, true, -1}, {0ms, true, 1}}, 1, "Storage: access denied"},
      // A bridge that is opening the monitor is waited for a while each
      // request, quietly, and given up after the start limit.
      {"silent",
       {{0ms, false, -1}, {0ms, false, -1}, {0ms, false, -1}, {0ms, false, -1}, {250ms, true, 2}},
       2,
       "gave no answer within 3000 ms"},
      {"exits", {{0ms, false, -1}, {250ms, true, 2}}, 2, "the hardware bridge ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    testing::internal::CaptureStdout();
    {
      Rig rig(c.mode);
      for (std::size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i + 1));
        std::this_thread::sleep_for(c.steps[i].wait_before);
        const auto start = Clock::now();
        EXPECT_EQ(rig.client->request_tree(), c.steps[i].fresh);
        EXPECT_LT(Clock::now() - start, 2500ms) << "a request is bounded by its limit";
        EXPECT_EQ(rig.value(), c.steps[i].value);
      }
      EXPECT_EQ(rig.starts(), c.starts);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    if (*c.told == '\0') {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_EQ(count_of(out, "Hardware数据获取错误: "), 1) << out;
      EXPECT_EQ(count_of(out, c.told), 1) << out;
    }
  }
}

TEST(HardwareBridgeClient, BackOffDoublesUpToItsLimitAndTheFailureIsToldOnce) {
  testing::internal::CaptureStdout();
  int starts = 0;
  {
    Rig rig("exits_always", 100ms, 400ms);
    // Starts at about 0, 0.1, 0.3, 0.7, 1.1 and 1.5 s: doubling, then held at
    // the limit. A fixed 100 ms would start 16 times, no back-off hundreds.
    const auto end = Clock::now() + 1700ms;
    while (Clock::now() < end) {
      EXPECT_FALSE(rig.client->request_tree());
      std::this_thread::sleep_for(10ms);
    }
    starts = rig.starts();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_GE(starts, 5);
  EXPECT_LE(starts, 7);
  EXPECT_EQ(count_of(out, "Hardware数据获取错误: the hardware bridge ended"), 1) << out;
}

TEST(HardwareBridgeClient, MissingBridgeIsToldAndRetried) {
  testing::internal::CaptureStdout();
  RepeatFilter notices{std::chrono::hours(1)};
  BridgeSettings s;
  s.argv = {"/nonexistent/casescreen-hwbridge.exe"};
  s.first_backoff = 50ms;
  HardwareBridgeClient client(s, notices, {});
  EXPECT_FALSE(client.request_tree());
  std::this_thread::sleep_for(60ms);
  EXPECT_FALSE(client.request_tree());
  EXPECT_FALSE(client.running());
  EXPECT_TRUE(client.tree().hardware.empty());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_of(out, "Hardware数据获取错误: the hardware bridge could not be started"), 1) << out;
}

TEST(HardwareBridgeClient, PassesOnStartMessagesAsTheyCome) {
  Rig rig("messages");
  bool answered = false;
  for (int i = 0; i < 3 && !answered; ++i) answered = rig.client->request_tree();
  EXPECT_TRUE(answered);
  EXPECT_EQ(rig.messages, (std::vector<std::string>{"尝试初始化硬件监控 (尝试 1/5)", "硬件监控初始化成功!"}));
}

TEST(HardwareBridgeClient, StorageSwitch) {
  {
    Rig rig("good");
    EXPECT_FALSE(rig.client->set_storage(false)) << "no bridge before the first request";
    ASSERT_TRUE(rig.client->request_tree());
    EXPECT_TRUE(rig.client->set_storage(true)) << "a bridge starts with storage on";
    EXPECT_TRUE(rig.client->set_storage(false));
    EXPECT_TRUE(rig.client->set_storage(true));
    EXPECT_TRUE(rig.client->request_tree());
    EXPECT_EQ(rig.starts(), 1);
  }
  testing::internal::CaptureStdout();
  {
    Rig rig("badswitch");
    ASSERT_TRUE(rig.client->request_tree());
    EXPECT_FALSE(rig.client->set_storage(false));
    EXPECT_FALSE(rig.client->running());
    EXPECT_EQ(rig.value(), 1) << "the tree stays";
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_of(out, "unexpected answer to the storage switch"), 1) << out;
}

}  // namespace
}  // namespace cs::telemetry
