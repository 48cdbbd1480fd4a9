#pragma once
// A running web server on a free loopback port over a fresh data directory and
// a copy of the resource tree, with a clock the test moves.
#include "config/config_store.h"
#include "config/paths.h"
#include "foundation/service_counters.h"
#include "mqtt/reporter_state.h"
#include "platform/error_log.h"
#include "playback/frame_mirror.h"
#include "playback/history_store.h"
#include "service/broker_status.h"
#include "service/progress.h"
#include "support/http_client.h"
#include "support/temp_dir.h"
#include "telemetry/remote_registry.h"
#include "telemetry/telemetry_store.h"
#include "web/server.h"
#include "web/web_state.h"

#include <atomic>
#include <memory>
#include <string>

namespace cs::test {

// Wall clock of the tests: starts at a fixed time and moves one microsecond per
// reading (so that two readings differ, as on a real clock) plus what advance() adds.
class FakeClock {
 public:
  explicit FakeClock(double start = 1738544707.0) : now_(std::make_shared<std::atomic<double>>(start)) {}
  double operator()() const { return now_->fetch_add(1e-6); }
  void advance(double seconds) const { now_->fetch_add(seconds); }

 private:
  std::shared_ptr<std::atomic<double>> now_;
};

inline constexpr const char* kInitialPassword = "246810";

// The parts a web server is handed, owned together for a test.
struct WebParts {
  WebParts(const std::filesystem::path& data, const std::filesystem::path& resources,
           const std::string& initial_password)
      : paths(config::make_paths(data, resources)), config(paths, initial_password) {}

  web::WebState web() {
    return {paths,  host_system, config,        error_log, is_running,   telemetry,
            remote, mirror,      graph_history, progress,  broker_status};
  }
  // The MQTT reporter's view of the same parts.
  mqtt::ReporterState reporter() { return {config, host_system, telemetry, broker_status, next_panel_requests}; }

  const config::Paths paths;
  const platform::HostSystem host_system = platform::HostSystem::linux_host;
  config::ConfigStore config;
  platform::ErrorLog error_log;
  std::atomic<bool> is_running{true};
  telemetry::TelemetryStore telemetry;
  telemetry::RemoteSourceRegistry remote;
  playback::FrameMirror mirror;
  playback::HistoryStore graph_history;
  service::ServiceProgress progress;
  service::BrokerStatus broker_status;
  std::atomic<unsigned long long> next_panel_requests{0};
};

class WebFixture {
 public:
  explicit WebFixture(web::WebOptions options = {});
  ~WebFixture();

  // A new server over the same directories (sessions and lock-outs are lost).
  void restart();
  std::string base() const;
  // Over HTTPS when the options carry a TLS identity: the client then trusts
  // that certificate only.
  HttpClient client(const std::string& source_ip = "") const;
  // A client that has logged in with the given password.
  HttpClient logged_in(const std::string& password = kInitialPassword) const;

  TempDir dir;
  FakeClock clock;
  std::unique_ptr<WebParts> state;
  ServiceCounters counters;
  std::unique_ptr<web::WebServer> server;

 private:
  web::WebOptions options_;
};

// The JSON a page carries in its <script id="page-data"> block (null when it has none).
Json page_data(const HttpResult& page);
// The flashed message the page a redirect leads to shows ("" when none).
std::string flashed(HttpClient& c, const HttpResult& redirect);

}  // namespace cs::test
