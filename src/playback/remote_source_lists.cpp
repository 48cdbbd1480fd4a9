#include "playback/remote_source_lists.h"

#include "telemetry/remote_source_scan.h"

namespace cs::playback {

void rebuild_remote_sources(telemetry::TelemetryStore& telemetry, telemetry::RemoteSourceRegistry& remote,
                            const Json& custom_panels) {
  bool ha_ready = false;
  {
    std::lock_guard lock(telemetry.mutex);
    ha_ready = !telemetry.ha_url.empty() && !telemetry.ha_token.empty();
  }
  telemetry::RemoteSourceNeeds needs = telemetry::remote_source_needs(custom_panels, ha_ready);
  std::vector<telemetry::HttpGetRecordPtr> records;
  {
    std::lock_guard lock(remote.mutex);
    for (telemetry::HttpSourceNeed& need : needs.http) {
      auto key = std::make_pair(std::move(need.url), std::move(need.data));
      auto found = remote.config_cache.find(key);
      if (found == remote.config_cache.end()) {
        auto record = std::make_shared<telemetry::HttpGetRecord>();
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

}  // namespace cs::playback
