#include "telemetry/remote_sources.h"

#include "support/scripted_http_server.h"
#include "telemetry/fetch_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace cs::telemetry {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ScriptedHttpServer;
using test::ScriptedResponse;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The service's limits with a shorter read time-out, for the sources that never answer.
FetchLimits read_timeout(std::chrono::seconds t) {
  FetchLimits limits;
  limits.read_timeout = t;
  return limits;
}

struct Remote : testing::Test {
  TelemetryStore telemetry;
  RemoteSourceRegistry remote;
  platform::ErrorLog error_log;

  static void SetUpTestSuite() {
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
  }

  HttpGetRecordPtr add_source(const std::string& url, Json interval = 60) {
    auto rec = std::make_shared<HttpGetRecord>();
    rec->url = url;
    rec->data = "value";
    rec->interval = std::move(interval);
    std::lock_guard lock(remote.mutex);
    remote.http_get.push_back(rec);
    return rec;
  }
  Json hass() const {
    auto t = telemetry.snapshot_tables();
    return t.hass_sensor ? *t.hass_sensor : Json();
  }
};

// ---- Home Assistant ------------------------------------------------------------

TEST_F(Remote, HomeAssistantValuesForEachKindOfAnswer) {
  ScriptedHttpServer ha;
  ha.route("/api/states/sensor.ok", test::answer(200, R"({"entity_id":"sensor.ok","state":"21.5"})"));
  ha.route("/api/states/sensor.number", test::answer(200, R"({"state":5})"));
  ha.route("/api/states/sensor.boom", test::answer(500, "oops"));
  ha.route("/api/states/sensor.text", test::answer(200, "<html>hello</html>"));
  ha.route("/api/states/sensor.nostate", test::answer(200, R"({"entity_id":"sensor.nostate"})"));
  ha.route("/api/states/sensor.list", test::answer(200, "[1,2]"));
  // sensor.unknown has no route: the server answers 404.
  {
    std::lock_guard lock(telemetry.mutex);
    telemetry.tables.hass_sensor = std::make_shared<const Json>(Json{{"sensor.kept", "old"}});
  }

  const std::vector<std::string> ids = {"sensor.ok",   "sensor.number",  "sensor.boom",   "sensor.text",
                                        "sensor.nostate", "sensor.list", "sensor.unknown"};
  CaptureStderr();
  // Trailing slashes are dropped.
  poll_home_assistant(telemetry, error_log, ha.base_url() + "//", "secret-token-123", ids);
  const std::string log = GetCapturedStderr();

  const Json h = hass();
  EXPECT_EQ(h["sensor.ok"], "21.5");
  EXPECT_EQ(h["sensor.number"], 5);
  EXPECT_EQ(h["sensor.boom"], "HA HTTP Error 500");
  EXPECT_EQ(h["sensor.unknown"], "HA HTTP Error 404");
  for (const char* id : {"sensor.text", "sensor.nostate", "sensor.list"}) {
    ASSERT_TRUE(h[id].is_string()) << id;
    EXPECT_EQ(h[id].get<std::string>().rfind("HA Error: ", 0), 0u) << id << ": " << h[id];
  }
  EXPECT_EQ(h["sensor.kept"], "old");  // entries are never removed

  const auto reqs = ha.requests();
  ASSERT_EQ(reqs.size(), ids.size());
  for (const auto& r : reqs) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target.rfind("/api/states/sensor.", 0), 0u) << r.target;
    EXPECT_EQ(r.headers.at("authorization"), "Bearer secret-token-123");
    EXPECT_EQ(r.headers.at("content-type"), "application/json");
  }
  EXPECT_NE(log.find("HA HTTP Error 404"), std::string::npos) << log;
  EXPECT_NE(log.find("HA HTTP Error 500"), std::string::npos) << log;
  EXPECT_NE(log.find("HA Error: "), std::string::npos) << log;
  EXPECT_EQ(log.find("secret-token-123"), std::string::npos) << log;
}

TEST_F(Remote, HomeAssistantWithoutTokenOrAddressSendsNothing) {
  ScriptedHttpServer ha;
  ha.route("/api/states/sensor.x", test::answer(200, R"({"state":"1"})"));
  poll_home_assistant(telemetry, error_log, ha.base_url(), "", {"sensor.x"});
  poll_home_assistant(telemetry, error_log, "", "token", {"sensor.x"});
  EXPECT_TRUE(ha.requests().empty());
  EXPECT_FALSE(hass().contains("sensor.x"));
}

TEST_F(Remote, HomeAssistantFailuresBecomeTheShownValue) {
  ScriptedHttpServer ha;
  ha.route("/api/states/sensor.hang", test::never_answer());
  ha.route("/api/states/sensor.auth", test::answer(401, R"({"message":"Invalid token"})"));

  const auto t0 = Clock::now();
  CaptureStderr();
  poll_home_assistant(telemetry, error_log, ha.base_url(), "wrong-token-xyz", {"sensor.hang", "sensor.auth"},
                      read_timeout(1s));
  poll_home_assistant(telemetry, error_log, "http://127.0.0.1:" + std::to_string(test::closed_loopback_port()),
                      "wrong-token-xyz", {"sensor.refused"}, read_timeout(1s));
  const std::string log = GetCapturedStderr();
  const double took = seconds_since(t0);

  const Json h = hass();
  EXPECT_EQ(h["sensor.auth"], "HA HTTP Error 401");
  EXPECT_EQ(h["sensor.hang"].get<std::string>().rfind("HA Error: ", 0), 0u) << h["sensor.hang"];
  EXPECT_NE(h["sensor.hang"].get<std::string>().find("imeout"), std::string::npos) << h["sensor.hang"];
  EXPECT_EQ(h["sensor.refused"].get<std::string>().rfind("HA Error: ", 0), 0u) << h["sensor.refused"];
  EXPECT_GE(took, 0.9);  // the read time-out is 1 s of silence
  EXPECT_LT(took, 4.5);  // well before the service's 5 s
  EXPECT_EQ(log.find("wrong-token-xyz"), std::string::npos) << log;
}

TEST_F(Remote, RedirectToAnotherHostDoesNotCarryTheToken) {
  ScriptedHttpServer other("127.0.0.2");
  other.route("/api/states/sensor.moved", test::answer(200, R"({"state":"moved"})"));
  ScriptedHttpServer ha;
  ha.route("/api/states/sensor.moved",
           test::redirect(302, other.url("/api/states/sensor.moved")));

  poll_home_assistant(telemetry, error_log, ha.base_url(), "secret-token-123", {"sensor.moved"});
  EXPECT_EQ(hass()["sensor.moved"], "moved");
  const auto reqs = other.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].headers.count("authorization"), 0u);
}

// ---- HTTP JSON sources -----------------------------------------------------------

// One record per row of the outcome table, all fetched in one poll; a second
// poll right after shows when each is fetched next.
TEST_F(Remote, HttpSourceOutcomes) {
  ScriptedHttpServer srv;
  srv.route("/object", test::answer(200, R"({"value":2})"));
  srv.route("/array", test::answer(200, "[1,2,3]"));
  srv.route("/null", test::answer(200, "null"));
  srv.route("/error", test::answer(500, "broken"));
  srv.route("/notjson", test::answer(200, "not json at all"));
  srv.route("/huge", test::answer(200, "[" + std::string(5 * 1024 * 1024, ' ') + "1]"));
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::closed_loopback_port()) + "/x";

  const Json held = {{"value", 1}};
  const auto long_ago = Clock::now() - 120s;
  const auto recent = Clock::now() - 10s;

  enum class Start { kUnchanged, kNew, kAbsent };
  struct Row {
    const char* name;
    std::string url;
    bool holds_data;
    std::optional<Clock::time_point> start;
    Json expect_data;  // null: no data
    Start expect_start;
    std::size_t fetches_in_second_poll;
  };
  const std::vector<Row> rows = {
      {"not due", srv.url("/object"), true, recent, held, Start::kUnchanged, 0},
      {"success, first", srv.url("/object"), false, std::nullopt, Json{{"value", 2}}, Start::kNew, 0},
      {"success, due", srv.url("/object"), true, long_ago, Json{{"value", 2}}, Start::kNew, 0},
      {"success, array", srv.url("/array"), false, std::nullopt, Json{1, 2, 3}, Start::kNew, 0},
      {"null body, data held", srv.url("/null"), true, long_ago, held, Start::kNew, 0},
      {"error status, data held", srv.url("/error"), true, long_ago, held, Start::kNew, 0},
      {"null body, no data", srv.url("/null"), false, std::nullopt, Json(), Start::kAbsent, 1},
      {"error status, no data", srv.url("/missing"), false, std::nullopt, Json(), Start::kAbsent, 1},
      {"failure, data held", refused, true, long_ago, held, Start::kUnchanged, 1},
      {"failure, no data", srv.url("/notjson"), false, std::nullopt, Json(), Start::kAbsent, 1},
      {"huge body, no data", srv.url("/huge"), false, std::nullopt, Json(), Start::kAbsent, 1},
      {"not a web address", "file:///etc/hostname", false, std::nullopt, Json(), Start::kAbsent, 0},
  };
  std::vector<HttpGetRecordPtr> recs;
  for (const Row& r : rows) {
    auto rec = add_source(r.url, 60);
    if (r.holds_data) rec->json_data = held;
    rec->start_time = r.start;
    recs.push_back(rec);
  }

  const auto before = Clock::now();
  CaptureStderr();
  poll_http_sources(remote, error_log);
  const std::string log = GetCapturedStderr();
  const auto after = Clock::now();

  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    std::lock_guard lock(remote.mutex);
    EXPECT_EQ(recs[i]->json_data, rows[i].expect_data);
    switch (rows[i].expect_start) {
      case Start::kUnchanged: EXPECT_EQ(recs[i]->start_time, rows[i].start); break;
      case Start::kAbsent: EXPECT_FALSE(recs[i]->start_time.has_value()); break;
      case Start::kNew:
        ASSERT_TRUE(recs[i]->start_time.has_value());
        EXPECT_GE(*recs[i]->start_time, before);
        EXPECT_LE(*recs[i]->start_time, after);
        break;
    }
  }
  EXPECT_EQ(srv.request_count("/object"), 2u);  // the record that was not due sent nothing
  EXPECT_NE(log.find("返回为空: null"), std::string::npos) << log;
  EXPECT_NE(log.find("GET HTTP Error 500"), std::string::npos) << log;
  EXPECT_NE(log.find("GET HTTP Error 404"), std::string::npos) << log;
  EXPECT_NE(log.find("GET Error: "), std::string::npos) << log;
  EXPECT_NE(log.find("larger than"), std::string::npos) << log;
  EXPECT_NE(log.find("GET Error: Unsupported protocol"), std::string::npos) << log;

  // Second poll: only the records without a new start time are fetched again.
  const auto srv_before = srv.requests().size();
  CaptureStderr();
  poll_http_sources(remote, error_log);
  GetCapturedStderr();
  std::size_t expected_refetches = 0;
  for (const Row& r : rows) {
    if (r.url.rfind(srv.base_url(), 0) == 0) expected_refetches += r.fetches_in_second_poll;
  }
  EXPECT_EQ(srv.requests().size() - srv_before, expected_refetches);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    std::lock_guard lock(remote.mutex);
    EXPECT_EQ(recs[i]->json_data, rows[i].expect_data);
  }
}

TEST_F(Remote, IntervalThatIsNotANumberFetchesOnceThenFailsTheDueTest) {
  ScriptedHttpServer srv;
  srv.route("/doc", test::answer(200, R"({"value":7})"));
  auto rec = add_source(srv.url("/doc"), "sixty");

  poll_http_sources(remote, error_log);
  ASSERT_EQ(srv.request_count("/doc"), 1u);
  std::optional<Clock::time_point> first_start;
  {
    std::lock_guard lock(remote.mutex);
    EXPECT_EQ(rec->json_data, (Json{{"value", 7}}));
    first_start = rec->start_time;
  }
  ASSERT_TRUE(first_start.has_value());

  srv.route("/doc", test::answer(200, R"({"value":8})"));
  CaptureStderr();
  poll_http_sources(remote, error_log);
  const std::string log = GetCapturedStderr();
  EXPECT_EQ(srv.request_count("/doc"), 1u);
  EXPECT_NE(log.find("GET Error: "), std::string::npos) << log;
  std::lock_guard lock(remote.mutex);
  EXPECT_EQ(rec->json_data, (Json{{"value", 7}}));
  EXPECT_EQ(rec->start_time, first_start);
}

// A source that never answers costs only its own time-out: the others are
// applied as soon as they arrive, and a reader of the records is never held up.
TEST_F(Remote, SlowSourceDelaysNobodyElse) {
  ScriptedHttpServer srv;
  srv.route("/hang", test::never_answer());
  srv.route("/fast", test::answer(200, R"({"value":1})"));
  srv.route("/slowish", test::answer(200, R"({"value":2})", 1500ms));
  add_source(srv.url("/hang"));
  auto fast = add_source(srv.url("/fast"));
  auto slowish = add_source(srv.url("/slowish"));

  std::atomic<bool> polling{true};
  std::atomic<double> fast_seen{-1}, slowish_seen{-1};
  double longest_wait = 0;
  const auto t0 = Clock::now();
  std::thread reader([&] {
    while (polling) {
      {
        const auto asked = Clock::now();
        std::lock_guard lock(remote.mutex);
        longest_wait = std::max(longest_wait, seconds_since(asked));
        if (fast_seen < 0 && !fast->json_data.is_null()) fast_seen = seconds_since(t0);
        if (slowish_seen < 0 && !slowish->json_data.is_null()) slowish_seen = seconds_since(t0);
        (void)fast->json_data.dump();
      }
      // Asleep without the lock: a reader that holds it while it waits starves
      // the poll's writer, and the results would seem to arrive late.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  CaptureStderr();
  poll_http_sources(remote, error_log, read_timeout(3s));
  GetCapturedStderr();
  const double took = seconds_since(t0);
  polling = false;
  reader.join();

  EXPECT_GE(took, 2.9);
  EXPECT_LT(took, 7.0);
  EXPECT_GE(fast_seen, 0.0);
  // Each result is applied when its own fetch ends, not when the hanging one does.
  EXPECT_LT(fast_seen, slowish_seen);
  EXPECT_GE(slowish_seen, 1.4);
  EXPECT_LT(slowish_seen, took - 0.5);
  // Well under the 1.5 s of the shortest slow fetch, with room for a loaded machine.
  EXPECT_LT(longest_wait, 1.2);
}

TEST_F(Remote, EightSlowSourcesRunTogetherAndANinthWaitsForAWorker) {
  ScriptedHttpServer srv;
  for (int i = 0; i < 9; ++i) {
    srv.route("/slow" + std::to_string(i), test::answer(200, "[" + std::to_string(i) + "]", 2s));
  }
  for (int i = 0; i < 8; ++i) add_source(srv.url("/slow" + std::to_string(i)));

  auto t0 = Clock::now();
  poll_http_sources(remote, error_log);
  const double eight = seconds_since(t0);
  EXPECT_GE(eight, 1.9);
  EXPECT_LT(eight, 3.9);  // two rounds would take 4 s
  EXPECT_EQ(srv.max_in_flight(), 8u);

  // Nine due sources: eight at once, the ninth after a worker is free.
  {
    std::lock_guard lock(remote.mutex);
    for (auto& r : remote.http_get) r->start_time.reset(), r->json_data = nullptr;
  }
  add_source(srv.url("/slow8"));
  const auto first_round = srv.requests().size();
  t0 = Clock::now();
  poll_http_sources(remote, error_log);
  const double nine = seconds_since(t0);
  EXPECT_GE(nine, 3.9);
  EXPECT_LT(nine, 7.0);
  EXPECT_EQ(srv.max_in_flight(), 8u);
  auto reqs = srv.requests();
  reqs.erase(reqs.begin(), reqs.begin() + static_cast<long>(first_round));
  ASSERT_EQ(reqs.size(), 9u);
  std::sort(reqs.begin(), reqs.end(), [](auto& a, auto& b) { return a.arrived < b.arrived; });
  EXPECT_GE(std::chrono::duration<double>(reqs[8].arrived - reqs[0].arrived).count(), 1.9);
  std::lock_guard lock(remote.mutex);
  for (auto& r : remote.http_get) EXPECT_TRUE(r->json_data.is_array()) << r->url;
}

TEST(FetchPool, AppliesEveryResultOnTheCallingThreadInFinishingOrder) {
  const auto caller = std::this_thread::get_id();
  std::vector<std::size_t> order;
  std::atomic<int> running{0}, peak{0};
  run_fetch_pool(
      20,
      [&](std::size_t i) {
        int now = ++running;
        int p = peak.load();
        while (now > p && !peak.compare_exchange_weak(p, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 300 : 20));
        --running;
        return i;
      },
      [&](std::size_t i, std::size_t&& r) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_EQ(i, r);
        order.push_back(r);
      });
  ASSERT_EQ(order.size(), 20u);
  EXPECT_EQ(order.back(), 0u);  // the slowest finished, and was applied, last
  EXPECT_LE(peak.load(), 8);
  EXPECT_GE(peak.load(), 2);
}

}  // namespace
}  // namespace cs::telemetry
