// The service's reports to its manager, read from a notify socket the test
// owns: readiness, status, and watchdog pings that stop when a thread stalls.
#include "service/service_watch.h"

#include "config/paths.h"
#include "device/display_link.h"
#include "foundation/run_flag.h"
#include "playback/display_loop.h"
#include "service/progress.h"
#include "telemetry/published_settings.h"
#include "telemetry/remote_registry.h"
#include "telemetry/telemetry_store.h"
#include "playback/frame_mirror.h"
#include "playback/history_store.h"
#include "support/emulator_process.h"
#include "support/notify_socket.h"
#include "support/service_process.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

namespace cs::service {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::NotifyMessage;
using test::NotifySocket;

// The watch on a thread of its own, with NOTIFY_SOCKET pointing at the test's
// socket; the test plays the display loop, the collector and the web server by
// moving the progress record.
struct WatchRun {
  explicit WatchRun(std::optional<std::chrono::microseconds> watchdog) {
    ::setenv("NOTIFY_SOCKET", manager.path().c_str(), 1);
    WatchTimings timings;
    timings.watchdog = watchdog;
    timings.step = 10ms;
    thread = std::thread([this, timings] { run_service_watch(progress, is_running, timings); });
  }
  ~WatchRun() {
    stop();
    ::unsetenv("NOTIFY_SOCKET");
  }
  void stop() {
    is_running = false;
    if (thread.joinable()) thread.join();
  }
  // Both threads move on every 10 ms for the given time; the one named stalled does not.
  void work_for(std::chrono::milliseconds duration, bool display_moves = true, bool collector_moves = true) {
    const auto until = Clock::now() + duration;
    while (Clock::now() < until) {
      if (display_moves) ++progress.display_passes;
      if (collector_moves) ++progress.collector_steps;
      std::this_thread::sleep_for(10ms);
    }
  }

  NotifySocket manager;
  ServiceProgress progress;
  std::atomic<bool> is_running{true};
  std::thread thread;
};

std::vector<std::string> texts(const std::vector<NotifyMessage>& messages) {
  std::vector<std::string> out;
  for (const NotifyMessage& m : messages) out.push_back(m.text);
  return out;
}

long seen_count(const NotifySocket& manager, const std::string& text) {
  const std::vector<std::string> all = texts(manager.seen());
  return std::count(all.begin(), all.end(), text);
}

TEST(ServiceWatch, ReadyOnlyOnceThePortListensAndTheDisplayLoopRuns) {
  WatchRun run(std::nullopt);
  run.progress.collector_steps = 5;
  std::this_thread::sleep_for(100ms);
  run.progress.web_port = WebPort::listening;
  EXPECT_TRUE(run.manager.collect(100ms).empty()) << "the port listens, the display loop has not passed yet";
  run.progress.set_status("no screen found");
  ++run.progress.display_passes;
  run.manager.wait_for("READY=1", 2s);
  run.progress.set_status("screen connected, panel 2 of 4");
  run.manager.wait_for("STATUS=screen connected, panel 2 of 4", 2s);
  EXPECT_EQ(seen_count(run.manager, "STATUS=no screen found"), 1);
  run.work_for(200ms);
  run.stop();
  const std::vector<std::string> rest = texts(run.manager.collect(100ms));
  EXPECT_EQ(rest, std::vector<std::string>{"STOPPING=1"}) << "no watchdog asked for: no pings, and the stop is told";
  EXPECT_EQ(seen_count(run.manager, "WATCHDOG=1"), 0);
  EXPECT_EQ(seen_count(run.manager, "READY=1"), 1);
}

TEST(ServiceWatch, AWebServerThatCouldNotListenStillLetsTheServiceBeReadyAndSaysSo) {
  WatchRun run(std::nullopt);
  run.progress.set_status("screen connected, panel 1 of 2");
  run.progress.web_port = WebPort::failed;
  ++run.progress.display_passes;
  run.manager.wait_for("READY=1", 2s);
  run.manager.collect(100ms);
  EXPECT_EQ(seen_count(run.manager, "STATUS=screen connected, panel 1 of 2; web admin not listening"), 1);
}

// Pings come every half period while both threads move, and stop when either
// stalls for good: the manager then restarts the service after one period.
TEST(ServiceWatch, PingsAtHalfThePeriodOnlyWhileBothThreadsMoveOn) {
  struct Case {
    const char* stalled;
    bool display_moves;
    bool collector_moves;
  };
  for (const Case& c : {Case{"display loop", false, true}, Case{"collector", true, false}}) {
    SCOPED_TRACE(c.stalled);
    WatchRun run(std::chrono::microseconds(200'000));  // pings every 100 ms
    run.progress.web_port = WebPort::listening;
    ++run.progress.display_passes;
    run.manager.wait_for("READY=1", 2s);
    run.manager.collect(0ms);

    std::thread worker([&run] { run.work_for(1000ms); });
    const std::vector<Clock::time_point> pings = test::times_of(run.manager.collect(1000ms), "WATCHDOG=1");
    worker.join();
    EXPECT_GE(pings.size(), 6u);
    EXPECT_LE(pings.size(), 11u);
    for (std::size_t i = 1; i < pings.size(); ++i) {
      EXPECT_GE(pings[i] - pings[i - 1], 95ms) << "never more often than every half period";
      EXPECT_LE(pings[i] - pings[i - 1], 250ms) << "within the period (and a scheduling delay) while both move";
    }

    // One thread stalls: at most the ping already due, then none.
    std::thread stalled([&run, &c] { run.work_for(800ms, c.display_moves, c.collector_moves); });
    const std::vector<NotifyMessage> during = run.manager.collect(800ms);
    stalled.join();
    EXPECT_LE(test::times_of(during, "WATCHDOG=1").size(), 1u);
    const std::vector<NotifyMessage> late(during.begin() + std::min<std::size_t>(during.size(), 1), during.end());
    EXPECT_TRUE(test::times_of(late, "WATCHDOG=1").empty());

    // Moving again, it pings again.
    std::thread again([&run] { run.work_for(400ms); });
    EXPECT_FALSE(test::times_of(run.manager.collect(400ms), "WATCHDOG=1").empty());
    again.join();
  }
}

// The real display loop, stuck: its panel shows a value of an HTTP JSON
// source, whose list the test holds locked, so the loop's next tick waits on
// it as on a dead lock. The collector (played by the test) goes on; the pings
// stop, and come back once the loop moves again.
TEST(ServiceWatch, AStuckDisplayLoopStopsThePings) {
  test::EmulatorProcess emu;
  test::ServiceTree tree;
  const Json http_text = {{"mode", 1},       {"type", 6},         {"url", "http://source.invalid/"}, {"data", "v"},
                          {"label", "v"},    {"interval", 60},    {"x", 10},         {"y", 10},
                          {"width", 200},    {"height", 40},      {"fontSize", 24},  {"fontFamily", "default_font"},
                          {"fontColor", "#ffffff"}, {"fontWeight", "normal"}, {"textAlign", "left"}, {"unit", ""},
                          {"integerDigits", -1}, {"decimalDigits", -1}};
  Json config = test::config_with_panels(Json::array(
      {Json{{"id", "a"}, {"name", "a"}, {"type", 5}, {"checked", true}, {"img", ""}, {"sensor", Json::array({http_text})}}}));
  config["setup"]["refresh"] = 0.05;
  tree.write_config(config);

  // The parts the display loop is handed, as main owns them.
  struct Parts {
    explicit Parts(config::Paths p) : paths(std::move(p)) {}
    const config::Paths paths;
    config::ConfigStore config{paths, "135790"};
    platform::ErrorLog error_log;
    std::atomic<bool> is_running{true};
    std::atomic<bool> power{false};
    telemetry::PublishedSettings settings;
    telemetry::TelemetryStore telemetry;
    telemetry::RemoteSourceRegistry remote;
    playback::FrameMirror mirror;
    playback::HistoryStore graph_history;
    ServiceProgress progress;
    std::atomic<unsigned long long> next_panel_requests{0};
  } state(config::make_paths(tree.data(), tree.resources()));
  state.telemetry.system_info_ready = true;
  state.progress.web_port = WebPort::listening;
  state.remote.http_get.push_back(std::make_shared<telemetry::HttpGetRecord>());  // a source list to look through
  ServiceCounters counters;
  device::DisplayLink link([] { return true; }, state.power, counters, device::LinkTimings{}, emu.device_path());
  NotifySocket manager;
  ::setenv("NOTIFY_SOCKET", manager.path().c_str(), 1);
  WatchTimings timings;
  timings.watchdog = std::chrono::microseconds(400'000);  // pings every 200 ms
  timings.step = 10ms;
  std::thread watch([&] { run_service_watch(state.progress, state.is_running, timings); });
  std::thread display([&] {
    playback::run_display_loop({state.paths, platform::HostSystem::linux_host, state.config, state.error_log,
                                state.is_running, state.power, state.settings, state.telemetry, state.remote,
                                state.mirror, state.graph_history, state.progress, state.next_panel_requests},
                               link, counters);
  });
  std::atomic<bool> collecting{true};
  std::thread collector([&] {
    while (collecting) {
      ++state.progress.collector_steps;
      std::this_thread::sleep_for(10ms);
    }
  });
  struct Join {
    std::function<void()> f;
    ~Join() { f(); }
  } join{[&] {
    collecting = false;
    cs::clear_run_flag(state.is_running);
    for (std::thread* t : {&collector, &display, &watch}) {
      if (t->joinable()) t->join();
    }
    ::unsetenv("NOTIFY_SOCKET");
  }};

  manager.wait_for("READY=1", 20s);
  manager.wait_for("STATUS=screen connected, panel 1 of 1", 10s);
  emu.wait_for_frames(2);
  EXPECT_GE(test::times_of(manager.collect(1000ms), "WATCHDOG=1").size(), 3u) << "pings while the loop ticks";

  std::vector<NotifyMessage> while_stuck;
  {
    std::lock_guard stuck(state.remote.mutex);
    manager.collect(300ms);  // the ping that was due, and the loop reaching the lock
    const auto passes = state.progress.display_passes.load();
    while_stuck = manager.collect(1000ms);
    EXPECT_EQ(state.progress.display_passes.load(), passes) << "the loop is really stuck";
  }
  EXPECT_TRUE(test::times_of(while_stuck, "WATCHDOG=1").empty()) << "a ping for a stuck display loop";
  EXPECT_GE(test::times_of(manager.collect(1000ms), "WATCHDOG=1").size(), 2u) << "moving again, it pings again";
}

// A network namespace of its own for the service, when this process may make one.
bool can_have_own_network() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(::unshare(CLONE_NEWNET) == 0 ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether the process's network namespace has a socket listening on the port.
bool listens_on(pid_t pid, int port) {
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  for (const char* table : {"tcp", "tcp6"}) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/net/" + table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (local.size() > 5 && local.substr(local.size() - 5) == wanted && state == "0A") return true;
    }
  }
  return false;
}

// The service binary as systemd runs it: ready when its web port listens, a
// status in words, and pings within the period it was given.
TEST(ServiceWatch, TheServiceIsReadyWhenItsPortListensAndKeepsThePeriod) {
  test::EmulatorProcess emu;
  test::ServiceTree tree;
  tree.write_shipped_config(test::config_with_panels(Json::array(
      {Json{{"id", "a"}, {"name", "a"}, {"type", 5}, {"checked", true}, {"img", ""}, {"sensor", Json::array()}}})));
  NotifySocket manager;
  test::ServiceStart start;
  start.environment = {"NOTIFY_SOCKET=" + manager.path().string(), "WATCHDOG_USEC=3000000"};
  start.own_network = can_have_own_network();
  if (!start.own_network) std::cout << "note: no network namespace of its own; port 5123 must be free\n";
  test::ServiceProcess service(tree, emu.device_path(), start);

  const NotifyMessage ready = manager.wait_for("READY=1", 30s);
  EXPECT_TRUE(listens_on(service.pid(), 5123)) << "ready before the web port listens\n" << service.output();
  manager.wait_for("STATUS=screen connected, panel 1 of 1", 10s);

  const std::vector<Clock::time_point> pings = test::times_of(manager.collect(7s), "WATCHDOG=1");
  ASSERT_GE(pings.size(), 3u) << service.output();
  for (std::size_t i = 1; i < pings.size(); ++i) {
    EXPECT_LT(pings[i] - pings[i - 1], 3s) << "a gap the watchdog would end the service for";
    EXPECT_GE(pings[i] - pings[i - 1], 1400ms) << "more often than every half period";
  }

  service.signal(SIGTERM);
  EXPECT_EQ(service.wait_exit(), 0);
  manager.wait_for("STOPPING=1", 2s);
}

}  // namespace
}  // namespace cs::service
