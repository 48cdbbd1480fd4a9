#include "playback/remote_source_lists.h"

#include "telemetry/remote_source_scan.h"

namespace cs::playback {

void rebuild_remote_sources(service::AppState& state, const Json& custom_panels) {
  bool ha_ready = false;
  {
    std::lock_guard lock(state.telemetry_mutex);
    ha_ready = !state.ha_url.empty() && !state.ha_token.empty();
  }
  telemetry::RemoteSourceNeeds needs = telemetry::remote_source_needs(custom_panels, ha_ready);
  std::vector<service::HttpGetRecordPtr> records;
  {
    std::lock_guard lock(state.http_mutex);
    for (telemetry::HttpSourceNeed& need : needs.http) {
      auto key = std::make_pair(std::move(need.url), std::move(need.data));
      auto found = state.config_cache.find(key);
      if (found == state.config_cache.end()) {
        auto record = std::make_shared<service::HttpGetRecord>();
        record->url = key.first;
        record->data = key.second;
        record->interval = std::move(need.interval);
        found = state.config_cache.emplace(std::move(key), std::move(record)).first;
      }
      records.push_back(found->second);
    }
    state.http_get = std::move(records);
  }
  std::lock_guard lock(state.telemetry_mutex);
  state.ha_sensor = std::move(needs.entities);
}

}  // namespace cs::playback
