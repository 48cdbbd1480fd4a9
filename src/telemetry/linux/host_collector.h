#pragma once
// What the Linux collector keeps between cycles.
#include "foundation/repeat_filter.h"
#include "foundation/json.h"
#include "platform/kernel_files.h"
#include "platform/linux/address_watch.h"
#include "platform/sensor_chips.h"
#include "power/power_profiles.h"
#include "telemetry/collector_host.h"
#include "telemetry/intel_gpu_monitor.h"
#include "telemetry/snapshot.h"

#include <chrono>
#include <memory>
#include <optional>
#include <random>

namespace cs::telemetry {

struct HostCollector {
  using Clock = std::chrono::steady_clock;
  explicit HostCollector(const std::filesystem::path& root) : kernel(root) {}
  platform::KernelFiles kernel;  // the files read every cycle, kept open
  platform::AddressWatch addresses;  // the interfaces' addresses, read again on change
  std::optional<Clock::time_point> hard_start_time;   // last disk probe
  std::optional<Clock::time_point> hard_start_time2;  // last power step
  Json storage_ssd = Json::array();
  Json storage_hdd = Json::array();
  double all_total = 0;  // sum of "total size" over both lists
  double all_used = 0;   // sum of "total used"
  std::unique_ptr<platform::LmSensors> sensors;
  bool lm_sensors_ok = false;
  std::unique_ptr<power::PowerProfiles> power;
  bool isok_win_ring0x64 = false;
  std::shared_ptr<IntelGpuMonitor> monitor;
  bool intel_monitor = false;
  std::mt19937 random{std::random_device{}()};
  SnapshotReadings readings;  // process count and partitions, taken again when due
  RepeatFilter notices;  // per-cycle messages, printed once then counted
};

}  // namespace cs::telemetry
