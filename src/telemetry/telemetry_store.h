#pragma once
// What the collector publishes: the telemetry tables, the Home Assistant
// settings it read at its start, the Intel GPU monitor it runs and whether its
// first cycle is over. The collector writes; the display loop and the editor read.
#include "foundation/json.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cs::telemetry {

// Anything the collector starts that the shutdown must stop (the Intel GPU monitor).
struct StoppableMonitor {
  virtual ~StoppableMonitor() = default;
  virtual void stop_monitor() = 0;
};

// The published telemetry tables. Each is replaced whole, under TelemetryStore::mutex.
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

struct TelemetryStore {
  // Guards everything below but the two flags.
  mutable std::mutex mutex;
  TelemetryTables tables;
  // Home Assistant: where and with which token, and the entities to poll (also
  // rebuilt by the display loop when the custom panels change).
  std::string ha_url;
  std::string ha_token;
  std::vector<std::string> ha_sensor;
  std::shared_ptr<StoppableMonitor> gpu_monitor;  // null while none runs

  // Set at the end of every collector cycle; the display loop shows telemetry once it is true.
  std::atomic<bool> system_info_ready{false};
  // Set once the power library drives the processor.
  std::atomic<bool> power_library_ready{false};

  // A consistent copy of every table pointer, taken in one step.
  TelemetryTables snapshot_tables() const {
    std::lock_guard lock(mutex);
    return tables;
  }
};

}  // namespace cs::telemetry
