#pragma once
// The parts an element pass is handed, owned together for a test: the folders
// of one data and resource directory, empty telemetry and sources, and graph lines.
#include "config/paths.h"
#include "platform/host_system.h"
#include "playback/element_pass.h"
#include "playback/history_store.h"
#include "telemetry/remote_registry.h"
#include "telemetry/telemetry_store.h"

#include <filesystem>

namespace cs::test {

struct PassParts {
  PassParts(const std::filesystem::path& data, const std::filesystem::path& resources,
            platform::HostSystem system = platform::HostSystem::linux_host)
      : paths(config::make_paths(data, resources)), host_system(system) {}

  playback::PassState pass() { return {paths, host_system, telemetry, remote, graph_history}; }

  const config::Paths paths;
  const platform::HostSystem host_system;
  telemetry::TelemetryStore telemetry;
  telemetry::RemoteSourceRegistry remote;
  playback::HistoryStore graph_history;
};

}  // namespace cs::test
