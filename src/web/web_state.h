#pragma once
// What the web server thread is handed: the settings files it writes, the
// telemetry the editor offers (and the Home Assistant settings the settings
// page changes), and the frame mirror and graph lines its previews read; the
// HTTP JSON sources because a preview resolves values too; the progress it
// reports its port in, and the broker's link the settings page shows.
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

#include <atomic>

namespace cs::web {

struct WebState {
  const config::Paths& paths;
  platform::HostSystem host_system;
  config::ConfigStore& config;
  const platform::ErrorLog& error_log;
  const std::atomic<bool>& is_running;
  telemetry::TelemetryStore& telemetry;
  telemetry::RemoteSourceRegistry& remote;
  playback::FrameMirror& mirror;
  playback::HistoryStore& graph_history;
  service::ServiceProgress& progress;
  const service::BrokerStatus& broker_status;
};

}  // namespace cs::web
