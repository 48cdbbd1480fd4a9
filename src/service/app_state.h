#pragma once
// The state the threads share. main owns one AppState and hands it to the web
// server, the collector and the display loop; tests build their own.
#include "foundation/json.h"
#include "config/config_store.h"
#include "config/paths.h"
#include "platform/error_log.h"
#include "platform/host_system.h"
#include "playback/history_store.h"
#include "power/power_modes.h"
#include "raster/image.h"
#include "service/broker_status.h"
#include "service/frame_mirror.h"
#include "service/progress.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cs::service {

// One HTTP JSON source. Created by the display loop's rebuild of the source
// lists, fetched by the collector's poll, its index advanced by value resolution.
// Every field is read and written under AppState::http_mutex.
struct HttpGetRecord {
  std::string url;
  std::string data;      // JSON key path
  Json interval = 60;    // seconds, as the element holds it
  std::optional<std::chrono::steady_clock::time_point> start_time;
  long long cycle_indices = 0;
  Json json_data;        // last fetched document; null until the first fetch
};
using HttpGetRecordPtr = std::shared_ptr<HttpGetRecord>;

// Anything the collector starts that the shutdown must stop (the Intel GPU monitor).
struct StoppableMonitor {
  virtual ~StoppableMonitor() = default;
  virtual void stop_monitor() = 0;
};

// The published telemetry tables. Each is replaced whole, under telemetry_mutex.
struct TelemetryTables {
  JsonSnapshot system_info_linux;  // flat Linux keys
  JsonSnapshot sensors_data;       // chip -> feature label -> value
  JsonSnapshot system_info;        // snapshot tree: section -> list of entries
  JsonSnapshot storage_ssd;        // list of disk records
  JsonSnapshot storage_hdd;
  JsonSnapshot hass_sensor;        // entity id -> state
  JsonSnapshot network_rates;      // Linux: interface -> {"receive", "transmit"} bytes per second
  // Windows only:
  JsonSnapshot system_info_win;      // flat Windows keys
  JsonSnapshot libre_hardware_info;  // group -> hardware -> sensor type -> sensor -> value
  JsonSnapshot aida64_info;          // AIDA64 sensor id -> {label, value}
};

struct AppState {
  AppState(config::Paths p, std::string initial_password,
           platform::HostSystem system = platform::HostSystem::linux_host)
      : paths(std::move(p)), host_system(system), config(paths, std::move(initial_password)) {}

  const config::Paths paths;
  // Whose tables value resolution and the editor read: the entry sets it from
  // the platform layer; tests choose.
  const platform::HostSystem host_system;
  config::ConfigStore config;
  platform::ErrorLog error_log;

  // Run flags and published settings.
  std::atomic<bool> is_running{true};
  std::atomic<bool> power{false};
  std::atomic<bool> isok_system_info{false};
  std::atomic<double> Refresh{1.0};
  std::atomic<long long> DiskUpdate{300};
  std::atomic<power::PowerMode> OperationMode{power::PowerMode::none};
  std::atomic<power::ModelType> OperationType{power::ModelType::first};
  // Set by the collector once the power library drives the processor.
  std::atomic<bool> power_library_ready{false};
  // Requests to leave the current panel for the next one; the display loop
  // compares it with the count it has seen at each tick.
  std::atomic<unsigned long long> next_panel_requests{0};

  // Telemetry tables and the Home Assistant settings, under telemetry_mutex.
  mutable std::mutex telemetry_mutex;
  TelemetryTables tables;
  std::string ha_url;
  std::string ha_token;
  std::vector<std::string> ha_sensor;
  std::shared_ptr<StoppableMonitor> gpu_monitor;  // null while none runs

  // HTTP JSON sources, under http_mutex (never held during a fetch).
  mutable std::mutex http_mutex;
  std::vector<HttpGetRecordPtr> http_get;
  std::map<std::pair<std::string, std::string>, HttpGetRecordPtr> config_cache;

  // The link to the MQTT broker, as the settings page shows it.
  BrokerStatus broker_status;

  // The frame last handed to the screen (the web admin's mirror).
  FrameMirror mirror;

  // The threads' progress and the screen's status, for the service manager.
  ServiceProgress progress;

  // The graph elements' lines: sampled by the display loop, read by the
  // preview, pruned when the custom panels are saved. Guarded by its own mutex.
  playback::HistoryStore graph_history;

  // A consistent copy of every table pointer, taken in one step.
  TelemetryTables snapshot_tables() const {
    std::lock_guard lock(telemetry_mutex);
    return tables;
  }
};

}  // namespace cs::service
