#pragma once
// What the web server thread is handed: the settings files it writes, the
// telemetry the editor offers, and the frame mirror and graph lines its
// previews read; the HTTP JSON sources because a preview resolves values too.
#include "config/config_store.h"
#include "config/paths.h"
#include "platform/error_log.h"
#include "platform/host_system.h"
#include "playback/frame_mirror.h"
#include "playback/history_store.h"
#include "telemetry/remote_registry.h"
#include "telemetry/telemetry_store.h"

#include <atomic>

namespace cs::web {

struct WebState {
  const config::Paths& paths;
  platform::HostSystem host_system;
  config::ConfigStore& config;
  const platform::ErrorLog& error_log;
  const std::atomic<bool>& is_running;
  const telemetry::TelemetryStore& telemetry;
  telemetry::RemoteSourceRegistry& remote;
  playback::FrameMirror& mirror;
  playback::HistoryStore& graph_history;
};

}  // namespace cs::web
