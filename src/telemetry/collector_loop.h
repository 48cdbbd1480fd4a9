#pragma once
// The parts of the collector thread: the common start, the Linux set-up and
// one cycle, with the state the thread keeps between cycles.
#include "service/app_state.h"
#include "telemetry/intel_gpu_monitor.h"
#include "telemetry/lm_sensors.h"
#include "power/power_profiles.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>

namespace cs {

// Where and how the collector measures; the defaults are those of a running
// system.
struct CollectorEnv {
  std::filesystem::path root = "/";           // above /proc and /sys
  std::filesystem::path resource_dir;         // empty: the state's resource directory
  std::filesystem::path sensors_config = "/etc/sensors3.conf";
  std::chrono::duration<double> cpu_window{1.0};  // CPU sample, paces the loop
  std::chrono::duration<double> pause{0.5};       // after every cycle
  double gpu_timeout = 2.0;                       // wait for an Intel GPU sample
  bool change_directory = true;               // make the resource directory the working directory
  bool open_power = true;                     // open RyzenAdj at the set-up
};

// What the collector thread keeps between cycles.
struct CollectorState {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> hard_start_time;   // last disk probe
  std::optional<Clock::time_point> hard_start_time2;  // last power step
  Json storage_ssd = Json::array();
  Json storage_hdd = Json::array();
  double all_total = 0;  // sum of "total size" over both lists
  double all_used = 0;   // sum of "total used"
  std::unique_ptr<LmSensors> sensors;
  bool lm_sensors_ok = false;
  std::unique_ptr<PowerProfiles> power;
  bool isok_win_ring0x64 = false;
  std::shared_ptr<IntelGpuMonitor> monitor;
  bool intel_monitor = false;
  std::mt19937 random{std::random_device{}()};
};

std::filesystem::path collector_resource_dir(const AppState& state, const CollectorEnv& env);

// Start common to all platforms: empty tables, working directory, the Home
// Assistant settings and Refresh from Deriziz3.json, the entity list and the
// HTTP source records from the checked custom panels.
void collector_start(AppState& state, const CollectorEnv& env);

// Linux set-up: RyzenAdj (except on the Intel model), libsensors, the Intel GPU
// monitor (published in state.gpu_monitor when it runs).
void collector_setup_linux(AppState& state, const CollectorEnv& env, CollectorState& cs);

// Steps 1 to 17 of one cycle; throws what a step throws.
void collector_cycle(AppState& state, const CollectorEnv& env, CollectorState& cs);

// The whole thread: start, set-up, cycles until state.is_running is false.
void run_collector(AppState& state, const CollectorEnv& env);

}  // namespace cs
