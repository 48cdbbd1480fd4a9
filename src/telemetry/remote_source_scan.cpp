#include "telemetry/remote_source_scan.h"

#include "config/element_kinds.h"

namespace cs::telemetry {

std::string member_text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

RemoteSourceNeeds remote_source_needs(const Json& panels, bool home_assistant_set) {
  RemoteSourceNeeds needs;
  if (!panels.is_array()) return needs;
  for (const Json& panel : panels) {
    if (!panel.is_object()) continue;
    auto sensor = panel.find("sensor");
    if (sensor == panel.end() || !sensor->is_array()) continue;
    for (const Json& element : *sensor) {
      if (!element.is_object()) continue;
      switch (config::value_source(element.value("type", Json()))) {
        case config::ValueSource::home_assistant:
          if (home_assistant_set) needs.entities.push_back(member_text(element, "label"));
          break;
        case config::ValueSource::http_json:
          needs.http.push_back({member_text(element, "url"), member_text(element, "data"),
                                element.value("interval", Json(60))});
          break;
        default:
          break;
      }
    }
  }
  return needs;
}

}  // namespace cs::telemetry
