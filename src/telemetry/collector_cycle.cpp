#include "telemetry/collector_loop.h"

#include "foundation/console.h"
#include "telemetry/collector_host.h"
#include "telemetry/remote_source_lists.h"
#include "telemetry/remote_sources.h"

#include <chrono>
#include <thread>

namespace cs::telemetry {

void collector_remote_polls(const CollectorState& state) {
  follow_remote_source_files(state);

  // Home Assistant
  std::string ha_url, ha_token;
  std::vector<std::string> ids;
  {
    std::lock_guard lock(state.telemetry.mutex);
    ha_url = state.telemetry.ha_url;
    ha_token = state.telemetry.ha_token;
    ids = state.telemetry.ha_sensor;
  }
  if (!ha_url.empty() && !ha_token.empty() && !ids.empty()) {
    poll_home_assistant(state.telemetry, state.error_log, ha_url, ha_token, ids);
  }

  // HTTP JSON sources
  bool have_sources = false;
  {
    std::lock_guard lock(state.remote.mutex);
    have_sources = !state.remote.http_get.empty();
  }
  if (have_sources) poll_http_sources(state.remote, state.error_log);
}


void collector_cycle(const CollectorState& state, const CollectorEnv& env, HostCollector& host) {
  collector_cycle_host(state, env, host);
  ++state.progress.collector_steps;
  collector_remote_polls(state);
}

void run_collector(const CollectorState& state, const CollectorEnv& env, ServiceCounters& counters) {
  collector_start(state, env);
  std::shared_ptr<HostCollector> host = collector_setup_host(state, env);
  while (state.is_running) {
    const auto started = std::chrono::steady_clock::now();
    try {
      collector_cycle(state, env, *host);
    } catch (const std::exception& e) {
      say(std::string("系统信息采集异常: ") + e.what());
    }
    record_duration(counters.collector_cycle_duration, std::chrono::steady_clock::now() - started);
    state.telemetry.system_info_ready = true;
    ++state.progress.collector_steps;
    if (env.pause.count() > 0) std::this_thread::sleep_for(env.pause);
  }
}

}  // namespace cs::telemetry
