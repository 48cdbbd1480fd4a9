#pragma once
// The parts of the collector thread: the common start, the host's set-up and
// cycle steps (one set per platform, see collector_host.h), the remote polls
// that every platform runs, and the thread's loop.
#include "config/config_store.h"
#include "config/paths.h"
#include "foundation/service_counters.h"
#include "platform/error_log.h"
#include "service/progress.h"
#include "telemetry/published_settings.h"
#include "telemetry/remote_registry.h"
#include "telemetry/telemetry_store.h"

#include <atomic>
#include <chrono>
#include <filesystem>

namespace cs::telemetry {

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

struct HostCollector;

// What the collector thread is handed: the parts it reads and those it writes
// (the telemetry tables and the HTTP source records).
struct CollectorState {
  const config::Paths& paths;
  config::ConfigStore& config;
  const platform::ErrorLog& error_log;
  const std::atomic<bool>& is_running;
  const PublishedSettings& settings;
  TelemetryStore& telemetry;
  RemoteSourceRegistry& remote;
  service::ServiceProgress& progress;  // each cycle and disk probed is a step
};

// Replaces one published table whole.
void publish_table(const CollectorState& state, JsonSnapshot TelemetryTables::*table, Json value);
// The table as last published.
JsonSnapshot current_table(const CollectorState& state, JsonSnapshot TelemetryTables::*table);
// The members of old in their order, those that fresh has taken from fresh,
// then fresh's other members: old's members are copied only where fresh has
// nothing in their place.
Json merged_table(const JsonSnapshot& old, Json fresh);

std::filesystem::path collector_resource_dir(const CollectorState& state, const CollectorEnv& env);

// Start common to all platforms: empty tables, working directory, the Home
// Assistant settings from Deriziz3.json, the entity list and the HTTP source
// records from the checked custom panels.
void collector_start(const CollectorState& state, const CollectorEnv& env);

// The polls every platform runs at the end of a cycle: Home Assistant when it
// is configured and has entities, then the HTTP JSON sources when there are any.
void collector_remote_polls(const CollectorState& state);

// One whole cycle: the host's steps, then the remote polls. Throws what a step throws.
void collector_cycle(const CollectorState& state, const CollectorEnv& env, HostCollector& host);

// The whole thread: start, host set-up, cycles until state.is_running is false.
// Each cycle's duration, failed or not, goes into counters.
void run_collector(const CollectorState& state, const CollectorEnv& env, ServiceCounters& counters);

}  // namespace cs::telemetry
