#include "telemetry/remote_source_lists.h"

#include "foundation/console.h"
#include "foundation/json_values.h"
#include "telemetry/remote_source_scan.h"

#include <stdexcept>
#include <tuple>

namespace cs::telemetry {

void rebuild_remote_sources(TelemetryStore& telemetry, RemoteSourceRegistry& remote, const Json& custom_panels) {
  bool ha_ready = false;
  {
    std::lock_guard lock(telemetry.mutex);
    ha_ready = !telemetry.ha_url.empty() && !telemetry.ha_token.empty();
  }
  RemoteSourceNeeds needs = remote_source_needs(custom_panels, ha_ready);
  std::vector<HttpGetRecordPtr> records;
  {
    std::lock_guard lock(remote.mutex);
    for (HttpSourceNeed& need : needs.http) {
      auto key = std::make_pair(std::move(need.url), std::move(need.data));
      auto found = remote.config_cache.find(key);
      if (found == remote.config_cache.end()) {
        auto record = std::make_shared<HttpGetRecord>();
        record->url = key.first;
        record->data = key.second;
        record->interval = std::move(need.interval);
        found = remote.config_cache.emplace(std::move(key), std::move(record)).first;
      }
      records.push_back(found->second);
    }
    remote.http_get = std::move(records);
  }
  std::lock_guard lock(telemetry.mutex);
  telemetry.ha_sensor = std::move(needs.entities);
}

void note_remote_sources_made(const CollectorState& state, double panels_time) {
  std::lock_guard lock(state.remote.mutex);
  state.remote.made_from_panels_time = panels_time;
}

void follow_remote_source_files(const CollectorState& state) {
  std::string ha_url, ha_token;
  JsonSnapshot panels;
  double panels_time = 0;
  try {
    const JsonSnapshot config = state.config.load_config();
    const Json& setup = config && config->contains("setup") ? config->at("setup") : Json::object();
    if (!setup.is_object()) throw std::runtime_error("setup is not an object");
    ha_url = member_text(setup, "ha_url");
    ha_token = member_text(setup, "ha_token");
    std::tie(panels, panels_time) = state.config.load_custom_panels_with_time();
  } catch (const std::exception& e) {
    say(std::string("系统信息采集异常: ") + e.what());
    return;
  }
  {
    std::lock_guard lock(state.remote.mutex);
    if (panels_time == state.remote.made_from_panels_time) {
      std::lock_guard telemetry_lock(state.telemetry.mutex);
      if (ha_url == state.telemetry.ha_url && ha_token == state.telemetry.ha_token) return;
    }
  }
  note_remote_sources_made(state, panels_time);
  {
    std::lock_guard lock(state.telemetry.mutex);
    state.telemetry.ha_url = ha_url;
    state.telemetry.ha_token = ha_token;
  }
  if (panels && panels->is_array()) rebuild_remote_sources(state.telemetry, state.remote, *panels);
}

}  // namespace cs::telemetry
