#pragma once
// The parts of the collector thread: the common start, the host's set-up and
// cycle steps (one set per platform, see collector_host.h), the remote polls
// that every platform runs, and the thread's loop.
#include "foundation/service_counters.h"
#include "service/app_state.h"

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

// Replaces one published table whole.
void publish_table(service::AppState& state, JsonSnapshot service::TelemetryTables::*table, Json value);
// The table as last published.
JsonSnapshot current_table(const service::AppState& state, JsonSnapshot service::TelemetryTables::*table);
// The members of old in their order, those that fresh has taken from fresh,
// then fresh's other members: old's members are copied only where fresh has
// nothing in their place.
Json merged_table(const JsonSnapshot& old, Json fresh);

std::filesystem::path collector_resource_dir(const service::AppState& state, const CollectorEnv& env);

// Start common to all platforms: empty tables, working directory, the Home
// Assistant settings and Refresh from Deriziz3.json, the entity list and the
// HTTP source records from the checked custom panels.
void collector_start(service::AppState& state, const CollectorEnv& env);

// The polls every platform runs at the end of a cycle: Home Assistant when it
// is configured and has entities, then the HTTP JSON sources when there are any.
void collector_remote_polls(service::AppState& state);

// One whole cycle: the host's steps, then the remote polls. Throws what a step throws.
void collector_cycle(service::AppState& state, const CollectorEnv& env, HostCollector& host);

// The whole thread: start, host set-up, cycles until state.is_running is false.
// Each cycle's duration, failed or not, goes into counters.
void run_collector(service::AppState& state, const CollectorEnv& env, ServiceCounters& counters);

}  // namespace cs::telemetry
