#include "playback/remote_source_lists.h"

#include "config/element_kinds.h"

namespace cs::playback {

namespace {
std::string text_field(const Json& element, const char* key) {
  auto it = element.find(key);
  if (it == element.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}
}  // namespace

void rebuild_remote_sources(telemetry::TelemetryStore& telemetry, telemetry::RemoteSourceRegistry& remote,
                            const Json& custom_panels) {
  bool ha_ready = false;
  {
    std::lock_guard lock(telemetry.mutex);
    ha_ready = !telemetry.ha_url.empty() && !telemetry.ha_token.empty();
  }
  std::vector<std::string> entities;
  std::vector<telemetry::HttpGetRecordPtr> records;
  {
    std::lock_guard lock(remote.mutex);
    for (const Json& panel : custom_panels) {
      auto sensor = panel.find("sensor");
      if (sensor == panel.end() || !sensor->is_array()) continue;
      for (const Json& element : *sensor) {
        const config::ValueSource source = config::value_source(element.value("type", Json()));
        if (source == config::ValueSource::home_assistant && ha_ready) {
          entities.push_back(text_field(element, "label"));
        } else if (source == config::ValueSource::http_json) {
          auto key = std::make_pair(text_field(element, "url"), text_field(element, "data"));
          auto found = remote.config_cache.find(key);
          if (found == remote.config_cache.end()) {
            auto record = std::make_shared<telemetry::HttpGetRecord>();
            record->url = key.first;
            record->data = key.second;
            record->interval = element.value("interval", Json(60));
            found = remote.config_cache.emplace(key, std::move(record)).first;
          }
          records.push_back(found->second);
        }
      }
    }
    remote.http_get = std::move(records);
  }
  std::lock_guard lock(telemetry.mutex);
  telemetry.ha_sensor = std::move(entities);
}

}  // namespace cs::playback
