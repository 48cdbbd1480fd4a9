#pragma once
// The parts a web server runs on, in a temporary folder of their own (data/ and
// res/ below it), for the benchmarks that serve pages over loopback. The folder
// goes with the record.
#include "config/config_store.h"
#include "config/paths.h"
#include "platform/error_log.h"
#include "platform/host_system.h"
#include "playback/frame_mirror.h"
#include "playback/history_store.h"
#include "service/broker_status.h"
#include "service/progress.h"
#include "telemetry/remote_registry.h"
#include "telemetry/telemetry_store.h"
#include "web/web_state.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

namespace cs::bench {

struct BenchSiteParts {
  BenchSiteParts() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "casescreen-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    root = tmpl;
    std::filesystem::create_directories(root / "data");
    std::filesystem::create_directories(root / "res");
    paths = std::make_unique<config::Paths>(config::make_paths(root / "data", root / "res"));
    config = std::make_unique<config::ConfigStore>(*paths, "135790");
  }
  ~BenchSiteParts() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  BenchSiteParts(const BenchSiteParts&) = delete;
  BenchSiteParts& operator=(const BenchSiteParts&) = delete;

  web::WebState web_state() {
    return web::WebState{*paths,    platform::HostSystem::linux_host, *config, error_log, is_running, telemetry,
                         remote,    mirror, graph_history, progress, broker_status};
  }

  std::filesystem::path root;
  std::unique_ptr<config::Paths> paths;
  std::unique_ptr<config::ConfigStore> config;
  platform::ErrorLog error_log;
  std::atomic<bool> is_running{true};
  telemetry::TelemetryStore telemetry;
  telemetry::RemoteSourceRegistry remote;
  playback::FrameMirror mirror;
  playback::HistoryStore graph_history;
  service::ServiceProgress progress;
  service::BrokerStatus broker_status;
};

}  // namespace cs::bench
