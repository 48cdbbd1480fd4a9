#pragma once
// The display loop: keeps the screen linked, cycles the playlist of panels and
// sends a frame on every tick.
#include "config/config_store.h"
#include "config/paths.h"
#include "device/display_link.h"
#include "foundation/service_counters.h"
#include "platform/error_log.h"
#include "platform/host_system.h"
#include "playback/frame_mirror.h"
#include "playback/history_store.h"
#include "service/progress.h"
#include "telemetry/published_settings.h"
#include "telemetry/remote_registry.h"
#include "telemetry/telemetry_store.h"

#include <atomic>

namespace cs::playback {

// What the display loop is handed. It is the one writer of the published
// settings, of the mirror and of the graph lines; it reads the telemetry and
// the HTTP JSON sources' records (the collector keeps their lists), reports its
// passes and the screen's status as progress, leaves the panel for the next one
// when next_panel_requests grows, and clears is_running when it ends.
struct DisplayState {
  const config::Paths& paths;
  platform::HostSystem host_system;
  config::ConfigStore& config;
  const platform::ErrorLog& error_log;
  std::atomic<bool>& is_running;
  const std::atomic<bool>& power;  // the host is going to sleep
  telemetry::PublishedSettings& settings;
  telemetry::TelemetryStore& telemetry;
  telemetry::RemoteSourceRegistry& remote;
  FrameMirror& mirror;
  HistoryStore& graph_history;
  service::ServiceProgress& progress;
  const std::atomic<unsigned long long>& next_panel_requests;
};

// Runs until state.is_running turns false, then switches the screen off
// (close_link) and stops the GPU monitor. Never throws. Records the link's
// state and each drawn tick's duration in counters.
void run_display_loop(const DisplayState& state, device::DisplayLink& link, ServiceCounters& counters);

}  // namespace cs::playback
