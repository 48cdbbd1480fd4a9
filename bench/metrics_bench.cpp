// The cost of one Prometheus scrape: the page drawn from a machine's worth of
// published tables, and the whole request over loopback with its token check.
#include "config/metrics_settings.h"
#include "foundation/service_counters.h"
#include "support/bench_site.h"
#include "support/timed_gets.h"
#include "telemetry/remote_registry.h"
#include "telemetry/telemetry_store.h"
#include "web/web_state.h"
#include "web/metrics_page.h"
#include "web/server.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using cs::Json;

// A desktop's tables: four disks, three interfaces, four sensor chips.
cs::telemetry::TelemetryTables machine_tables() {
  auto snapshot = [](Json value) { return std::make_shared<const Json>(std::move(value)); };
  cs::telemetry::TelemetryTables t;
  t.system_info_linux = snapshot({{"cpu_percent", 12.5}, {"cpu_temperature", 52.1}, {"gpu_core", "17.50"},
                                  {"gpu_temperature", 45.0}, {"memory_usage", 26.4}, {"net_ip_address", "10.0.0.2"}});
  t.network_rates = snapshot({{"enp3s0", {{"receive", 120034.0}, {"transmit", 5520.0}}},
                              {"wlp4s0", {{"receive", 0.0}, {"transmit", 0.0}}},
                              {"lo", {{"receive", 810.0}, {"transmit", 810.0}}}});
  t.storage_ssd = snapshot(Json::array({{{"device", "nvme0"}, {"temperature", 38}, {"used", 25.0}},
                                        {{"device", "nvme1"}, {"temperature", 41}, {"used", 61.2}}}));
  t.storage_hdd = snapshot(Json::array({{{"device", "sda"}, {"temperature", 34}, {"used", 50.0}},
                                        {{"device", "sdb"}, {"temperature", 33}, {"used", 12.9}}}));
  Json chips = Json::object();
  chips["k10temp-pci-00c3"] = {{"Tctl", 52.1}, {"Tccd1", 48.0}};
  chips["amdgpu-pci-0300"] = {{"edge", 45.0}, {"fan1", 1450}, {"vddgfx", 0.81}, {"PPT", 18.0}};
  chips["nvme-pci-0100"] = {{"Composite", 38.85}, {"Sensor 1", 38.85}, {"Sensor 2", 44.85}};
  Json board = Json::object();
  for (int i = 1; i <= 7; ++i) board["fan" + std::to_string(i)] = 600 + 100 * i;
  for (int i = 0; i <= 14; ++i) board["in" + std::to_string(i)] = 1.0 + 0.01 * i;
  chips["nct6798-isa-0290"] = board;
  t.sensors_data = snapshot(chips);
  return t;
}

cs::ServiceCounters& busy_counters() {
  static cs::ServiceCounters counters;
  static const bool filled = [] {
    for (int i = 0; i < 1000; ++i) record_duration(counters.tick_duration, std::chrono::milliseconds(i % 90));
    for (int code : {200, 302, 304, 401, 404}) count_status(counters.web_requests, code);
    return true;
  }();
  (void)filled;
  return counters;
}

void BM_RenderMetrics(benchmark::State& state) {
  const cs::telemetry::TelemetryTables tables = machine_tables();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string page = cs::web::render_metrics(tables, cs::platform::HostSystem::linux_host, busy_counters());
    bytes += page.size();
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// The web server over a data directory whose settings switch the page on with a token.
// The parts live before the server and go after it.
struct Site : cs::bench::BenchSiteParts {
  Site() {
    Json settings = config->get_config();
    settings["setup"]["metrics"] = {{"enabled", true}, {"token", cs::config::hash_scrape_token("bench-token")}};
    config->write_config(settings);
    {
      std::lock_guard lock(telemetry.mutex);
      telemetry.tables = machine_tables();
    }
    cs::web::WebOptions options;
    options.bind_address = "127.0.0.1";
    options.port = 0;
    server = std::make_unique<cs::web::WebServer>(web_state(), busy_counters(), options);
    server->start();
    base = "http://127.0.0.1:" + std::to_string(server->port());
  }
  ~Site() { server.reset(); }
  std::unique_ptr<cs::web::WebServer> server;
  std::string base;
};

void BM_ScrapeOverLoopback(benchmark::State& state) {
  static Site site;
  curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer bench-token");
  cs::bench::timed_gets(state, site.base + "/metrics", headers);
  curl_slist_free_all(headers);
}

}  // namespace

BENCHMARK(BM_RenderMetrics);
BENCHMARK(BM_ScrapeOverLoopback)->UseRealTime();

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
