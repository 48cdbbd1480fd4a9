#pragma once
// The parts a collector is handed, owned together for a test over one data
// and resource directory.
#include "config/config_store.h"
#include "config/paths.h"
#include "platform/error_log.h"
#include "service/progress.h"
#include "telemetry/collector_loop.h"
#include "telemetry/published_settings.h"
#include "telemetry/remote_registry.h"
#include "telemetry/telemetry_store.h"

#include <atomic>
#include <filesystem>
#include <string>

namespace cs::test {

struct CollectorParts {
  CollectorParts(const std::filesystem::path& data, const std::filesystem::path& resources,
                 const std::string& initial_password)
      : paths(config::make_paths(data, resources)), config(paths, initial_password) {}

  telemetry::CollectorState collector() {
    return {paths, config, error_log, is_running, settings, telemetry, remote, progress};
  }

  const config::Paths paths;
  config::ConfigStore config;
  platform::ErrorLog error_log;
  std::atomic<bool> is_running{true};
  telemetry::PublishedSettings settings;
  telemetry::TelemetryStore telemetry;
  telemetry::RemoteSourceRegistry remote;
  service::ServiceProgress progress;
};

}  // namespace cs::test
