// GET /metrics: what it shows of the telemetry tables and the service's own
// counters, who may read it, and its section of the settings page.
#include "config/metrics_settings.h"
#include "support/web_fixture.h"
#include "web/metrics_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

namespace cs::test {
namespace {

using platform::HostSystem;

JsonSnapshot snapshot(const char* json) { return std::make_shared<const Json>(Json::parse(json)); }

telemetry::TelemetryTables linux_tables() {
  telemetry::TelemetryTables t;
  t.system_info_linux = snapshot(R"({"cpu_percent": 12.5, "cpu_temperature": 52.125, "gpu_core": "17.50",
    "gpu_temperature": 45.0, "memory_usage": 26.4, "net_ip_address": "10.0.0.2"})");
  t.network_rates = snapshot(R"({"eth0": {"receive": 2000.0, "transmit": 512.5},
    "we\"ird\\if\nname": {"receive": 1.0, "transmit": 0.0}})");
  t.storage_ssd = snapshot(R"([{"device": "nvme0", "temperature": 38, "used": 25.0}])");
  t.storage_hdd = snapshot(R"([{"device": "sda", "temperature": 34, "used": 50.25},
    {"device": "nvme0", "temperature": 99, "used": 1.0}])");
  t.sensors_data = snapshot(R"({"k10temp-pci-00c3": {"Tctl": 52.125}, "nct6798-isa-0290": {"fan1": 1200, "in0": "n/a"}})");
  return t;
}

// Every metric line, by the family it belongs to, after checking that each
// family has its HELP and TYPE before its first sample.
std::map<std::string, std::vector<std::string>> families_of(const std::string& text, std::map<std::string, std::string>& types) {
  std::map<std::string, std::vector<std::string>> samples;
  std::set<std::string> helped;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# HELP ", 0) == 0) {
      helped.insert(line.substr(7, line.find(' ', 7) - 7));
      continue;
    }
    if (line.rfind("# TYPE ", 0) == 0) {
      const std::string rest = line.substr(7);
      types[rest.substr(0, rest.find(' '))] = rest.substr(rest.find(' ') + 1);
      continue;
    }
    std::string name = line.substr(0, line.find_first_of("{ "));
    for (const char* suffix : {"_bucket", "_sum", "_count"}) {
      const std::string s = suffix;
      if (!types.count(name) && name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
        name.resize(name.size() - s.size());
      }
    }
    EXPECT_TRUE(types.count(name) && helped.count(name)) << "sample before its HELP and TYPE: " << line;
    samples[name].push_back(line);
  }
  return samples;
}

bool has_line(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

TEST(MetricsPage, EveryMetricWithItsHelpTypeAndSamples) {
  ServiceCounters counters;
  counters.screen_connected = true;
  counters.frames_sent = 7;
  counters.frame_bytes_sent = 906264 + 24;
  counters.screen_reconnects = 1;
  for (auto d : {std::chrono::milliseconds(3), std::chrono::milliseconds(200), std::chrono::milliseconds(20000)}) {
    record_duration(counters.tick_duration, d);
  }
  record_duration(counters.collector_cycle_duration, std::chrono::milliseconds(1400));
  count_status(counters.web_requests, 200);
  count_status(counters.web_requests, 200);
  count_status(counters.web_requests, 404);

  std::map<std::string, std::string> types;
  const auto samples = families_of(web::render_metrics(linux_tables(), HostSystem::linux_host, counters), types);
  struct Case {
    const char* family;
    const char* type;
    std::vector<std::string> lines;  // among the family's samples
  };
  const Case cases[] = {
      {"casescreen_cpu_usage_percent", "gauge", {"casescreen_cpu_usage_percent 12.5"}},
      {"casescreen_cpu_temperature_celsius", "gauge", {"casescreen_cpu_temperature_celsius 52.125"}},
      {"casescreen_gpu_usage_percent", "gauge", {"casescreen_gpu_usage_percent 17.5"}},
      {"casescreen_gpu_temperature_celsius", "gauge", {"casescreen_gpu_temperature_celsius 45"}},
      {"casescreen_memory_usage_percent", "gauge", {"casescreen_memory_usage_percent 26.4"}},
      {"casescreen_network_receive_bytes_per_second",
       "gauge",
       {R"(casescreen_network_receive_bytes_per_second{interface="eth0"} 2000)",
        R"(casescreen_network_receive_bytes_per_second{interface="we\"ird\\if\nname"} 1)"}},
      {"casescreen_network_transmit_bytes_per_second",
       "gauge",
       {R"(casescreen_network_transmit_bytes_per_second{interface="eth0"} 512.5)"}},
      {"casescreen_disk_temperature_celsius",
       "gauge",
       {R"(casescreen_disk_temperature_celsius{disk="nvme0"} 38)",
        R"(casescreen_disk_temperature_celsius{disk="sda"} 34)"}},
      {"casescreen_disk_used_percent", "gauge", {R"(casescreen_disk_used_percent{disk="sda"} 50.25)"}},
      {"casescreen_sensor_value",
       "gauge",
       {R"(casescreen_sensor_value{chip="k10temp-pci-00c3",sensor="Tctl"} 52.125)",
        R"(casescreen_sensor_value{chip="nct6798-isa-0290",sensor="fan1"} 1200)"}},
      {"casescreen_screen_connected", "gauge", {"casescreen_screen_connected 1"}},
      {"casescreen_frames_sent_total", "counter", {"casescreen_frames_sent_total 7"}},
      {"casescreen_frame_bytes_sent_total", "counter", {"casescreen_frame_bytes_sent_total 906288"}},
      {"casescreen_screen_reconnects_total", "counter", {"casescreen_screen_reconnects_total 1"}},
      {"casescreen_tick_duration_seconds",
       "histogram",
       {R"(casescreen_tick_duration_seconds_bucket{le="0.005"} 1)",
        R"(casescreen_tick_duration_seconds_bucket{le="0.25"} 2)",
        R"(casescreen_tick_duration_seconds_bucket{le="10"} 2)",
        R"(casescreen_tick_duration_seconds_bucket{le="+Inf"} 3)", "casescreen_tick_duration_seconds_sum 20.203",
        "casescreen_tick_duration_seconds_count 3"}},
      {"casescreen_collector_cycle_duration_seconds",
       "histogram",
       {R"(casescreen_collector_cycle_duration_seconds_bucket{le="1.25"} 0)",
        R"(casescreen_collector_cycle_duration_seconds_bucket{le="1.5"} 1)",
        "casescreen_collector_cycle_duration_seconds_count 1"}},
      {"casescreen_web_requests_total",
       "counter",
       {R"(casescreen_web_requests_total{code="200"} 2)", R"(casescreen_web_requests_total{code="404"} 1)"}},
      {"casescreen_mqtt_connected", "gauge", {"casescreen_mqtt_connected 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    EXPECT_EQ(types[c.family], c.type);
    ASSERT_TRUE(samples.count(c.family));
    for (const std::string& line : c.lines) EXPECT_TRUE(has_line(samples.at(c.family), line)) << line;
  }
  // A drive listed twice is shown once, as first listed; a text that is no number is left out.
  EXPECT_EQ(samples.at("casescreen_disk_temperature_celsius").size(), 2u);
  EXPECT_EQ(samples.at("casescreen_sensor_value").size(), 2u);
  EXPECT_EQ(samples.at("casescreen_web_requests_total").size(), 2u) << "only the codes answered";
}

TEST(MetricsPage, WhatTheMachineLacksIsNotAnnounced) {
  telemetry::TelemetryTables t;
  t.system_info_linux = snapshot(R"({"cpu_percent": 3.0, "gpu_core": "", "gpu_temperature": null, "memory_usage": true})");
  t.storage_ssd = snapshot(R"([{"device": "nvme0", "used": 10.0}, {"temperature": 40}])");
  std::map<std::string, std::string> types;
  const auto samples = families_of(web::render_metrics(t, HostSystem::linux_host, ServiceCounters{}), types);
  EXPECT_TRUE(samples.count("casescreen_cpu_usage_percent"));
  for (const char* absent : {"casescreen_cpu_temperature_celsius", "casescreen_gpu_usage_percent",
                             "casescreen_gpu_temperature_celsius", "casescreen_memory_usage_percent",
                             "casescreen_network_receive_bytes_per_second", "casescreen_disk_temperature_celsius",
                             "casescreen_sensor_value", "casescreen_web_requests_total"}) {
    EXPECT_FALSE(types.count(absent)) << absent;
  }
  EXPECT_EQ(samples.at("casescreen_disk_used_percent"),
            std::vector<std::string>{R"(casescreen_disk_used_percent{disk="nvme0"} 10)"});
  // The service's health is always there, zero or not.
  EXPECT_TRUE(has_line(samples.at("casescreen_frames_sent_total"), "casescreen_frames_sent_total 0"));
  EXPECT_TRUE(has_line(samples.at("casescreen_tick_duration_seconds"), "casescreen_tick_duration_seconds_count 0"));
}

TEST(MetricsPage, WindowsValuesComeFromTheWindowsTables) {
  telemetry::TelemetryTables t;
  t.system_info_win = snapshot(R"({"cpu_percent": 40.0, "cpu_temperature": 61.5, "gpu_core": 5.0})");
  t.system_info_linux = snapshot(R"({"cpu_percent": 99.0})");
  t.libre_hardware_info = snapshot(R"json({
    "Network": {"Ethernet 2": {"Throughput": {"Download Speed": 1000.0, "Upload Speed": 20.0}, "Data": {"Data Uploaded": 3.5}}},
    "Cpu": {"AMD Ryzen 7": {"Temperature": {"Core (Tctl/Tdie)": 61.5}, "Clock": {"Core #1": "busy"}}}})json");
  t.sensors_data = snapshot(R"({"k10temp": {"Tctl": 1.0}})");
  std::map<std::string, std::string> types;
  const auto samples = families_of(web::render_metrics(t, HostSystem::windows_host, ServiceCounters{}), types);
  EXPECT_EQ(samples.at("casescreen_cpu_usage_percent"), std::vector<std::string>{"casescreen_cpu_usage_percent 40"});
  EXPECT_EQ(samples.at("casescreen_network_receive_bytes_per_second"),
            std::vector<std::string>{R"(casescreen_network_receive_bytes_per_second{interface="Ethernet 2"} 1000)"});
  EXPECT_EQ(samples.at("casescreen_network_transmit_bytes_per_second"),
            std::vector<std::string>{R"(casescreen_network_transmit_bytes_per_second{interface="Ethernet 2"} 20)"});
  EXPECT_EQ(samples.at("casescreen_sensor_value"),
            (std::vector<std::string>{R"(casescreen_sensor_value{chip="Ethernet 2",sensor="Data Data Uploaded"} 3.5)",
                                      R"m(casescreen_sensor_value{chip="AMD Ryzen 7",sensor="Temperature Core (Tctl/Tdie)"} 61.5)m"}));
}

// The stored configuration with setup.metrics replaced (or removed when null).
void store_metrics(WebFixture& web, const Json& metrics) {
  std::lock_guard writer(web.state->config.config_writer_lock());
  Json config = web.state->config.get_config();
  if (metrics.is_null()) {
    config["setup"].erase("metrics");
  } else {
    config["setup"]["metrics"] = metrics;
  }
  web.state->config.write_config(config);
}

TEST(MetricsPage, OnlyTheRightTokenReadsItAndASwitchedOffPageIsNotThere) {
  WebFixture web;
  const std::string hashed = config::hash_scrape_token("right-token");
  struct Case {
    const char* name;
    Json metrics;
    std::vector<std::string> headers;
    long status;
  };
  const Case cases[] = {
      {"no settings", nullptr, {}, 404},
      {"switched off", {{"enabled", false}, {"token", ""}}, {}, 404},
      {"switched off, right token", {{"enabled", false}, {"token", hashed}}, {"Authorization: Bearer right-token"}, 404},
      {"open", {{"enabled", true}, {"token", ""}}, {}, 200},
      {"open, any header", {{"enabled", true}}, {"Authorization: Bearer whatever"}, 200},
      {"no token sent", {{"enabled", true}, {"token", hashed}}, {}, 401},
      {"wrong token", {{"enabled", true}, {"token", hashed}}, {"Authorization: Bearer wrong-token"}, 401},
      {"right token, other scheme", {{"enabled", true}, {"token", hashed}}, {"Authorization: Basic right-token"}, 401},
      {"the stored hash itself", {{"enabled", true}, {"token", hashed}}, {"Authorization: Bearer " + hashed}, 401},
      {"right token", {{"enabled", true}, {"token", hashed}}, {"Authorization: Bearer right-token"}, 200},
      {"scheme in lower case", {{"enabled", true}, {"token", hashed}}, {"Authorization: bearer right-token"}, 200},
      {"a plain token written by hand", {{"enabled", true}, {"token", "plain"}}, {"Authorization: Bearer plain"}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_metrics(web, c.metrics);
    HttpClient scraper = web.client();
    HttpResult r = scraper.get("/metrics", c.headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.header("set-cookie").empty()) << "a scraper gets no session";
    if (c.status == 401) {
      EXPECT_EQ(r.header("www-authenticate").rfind("Bearer", 0), 0u);
    }
    if (c.status == 200) {
      EXPECT_EQ(r.header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
      EXPECT_NE(r.body.find("# TYPE casescreen_frames_sent_total counter\n"), std::string::npos);
    }
  }
  // Every answer so far was counted by its status; the page shows them all.
  store_metrics(web, {{"enabled", true}});
  const std::string body = web.client().get("/metrics").body;
  EXPECT_NE(body.find("casescreen_web_requests_total{code=\"200\"} 5\n"
                      "casescreen_web_requests_total{code=\"401\"} 4\n"
                      "casescreen_web_requests_total{code=\"404\"} 3\n"),
            std::string::npos)
      << body;
}

Json stored_metrics(const WebFixture& web) {
  return Json::parse(read_text(web.state->paths.config_file))["setup"]["metrics"];
}

TEST(MetricsPage, SettingsSectionStoresTheTokenHashedAndNeverShowsIt) {
  WebFixture web;
  HttpClient c = web.logged_in();
  // Before any save the section shows the defaults.
  HttpResult page = c.get("/config");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("action=\"/config/metrics\""), std::string::npos);
  EXPECT_EQ(page.body.find("id=\"metrics-open\""), std::string::npos) << "off: nothing is open";

  // Switched on with a token: stored as its digest, and the page never carries either.
  HttpResult r = c.post_form("/config/metrics", {{"metrics_enabled", "True"}, {"metrics_token", "s3cret-Token_1"}});
  EXPECT_EQ(flashed(c, r), "配置已保存！");
  Json metrics = stored_metrics(web);
  EXPECT_EQ(metrics["enabled"], true);
  EXPECT_EQ(metrics["token"], config::hash_scrape_token("s3cret-Token_1"));
  page = c.get("/config");
  EXPECT_EQ(page.body.find("s3cret"), std::string::npos);
  EXPECT_EQ(page.body.find(metrics["token"].get<std::string>().substr(7)), std::string::npos);
  EXPECT_NE(page.body.find("name=\"metrics_token_clear\""), std::string::npos);
  EXPECT_EQ(page.body.find("id=\"metrics-open\""), std::string::npos);
  EXPECT_EQ(web.client().get("/metrics", {"Authorization: Bearer s3cret-Token_1"}).status, 200);

  // An empty token keeps the stored one; switching off keeps it too.
  EXPECT_EQ(flashed(c, c.post_form("/config/metrics", {{"metrics_enabled", "True"}, {"metrics_token", ""}})), "配置已保存！");
  EXPECT_EQ(stored_metrics(web), metrics);
  EXPECT_EQ(flashed(c, c.post_form("/config/metrics", {})), "配置已保存！");
  EXPECT_EQ(stored_metrics(web)["enabled"], false);
  EXPECT_EQ(stored_metrics(web)["token"], metrics["token"]);

  // The main settings form leaves the section alone.
  EXPECT_EQ(flashed(c, c.post_form("/config", {{"offDisplay", "True"}, {"theme", "1"}})), "配置已保存！");
  EXPECT_EQ(stored_metrics(web)["token"], metrics["token"]);

  // A token a scraper cannot send is refused and nothing is written.
  const std::string before = read_text(web.state->paths.config_file);
  for (const std::string& bad : {std::string("two words"), std::string("tab\there"), std::string(257, 'x'),
                                std::string("caf\xc3\xa9")}) {
    r = c.post_form("/config/metrics", {{"metrics_enabled", "True"}, {"metrics_token", bad}});
    EXPECT_EQ(flashed(c, r), "令牌无效：最多 256 个可见 ASCII 字符，不能含空格。") << bad;
  }
  EXPECT_EQ(read_text(web.state->paths.config_file), before);

  // Removing the token while switched on leaves the page open, and the page says so.
  ASSERT_EQ(c.post_form("/config/metrics", {{"metrics_enabled", "True"}, {"metrics_token_clear", "True"}}).status, 302);
  EXPECT_EQ(stored_metrics(web), Json({{"enabled", true}, {"token", ""}}));
  page = c.get("/config");
  EXPECT_NE(page.body.find("id=\"metrics-open\""), std::string::npos);
  EXPECT_NE(page.body.find("网络中的任何人都能读取 /metrics"), std::string::npos);
  EXPECT_EQ(web.client().get("/metrics").status, 200);

  // Without a login the save is refused like every settings form.
  HttpResult anonymous = web.client().post_form("/config/metrics", {{"metrics_enabled", "False"}});
  EXPECT_EQ(anonymous.status, 302);
  EXPECT_EQ(anonymous.header("location"), "/");
  EXPECT_EQ(stored_metrics(web)["enabled"], true);
}

}  // namespace
}  // namespace cs::test
