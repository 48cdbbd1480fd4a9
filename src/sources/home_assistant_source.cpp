// Home Assistant entities: an entity id such as sensor.outside, its state as
// the collector last polled it.
#include "sources/catalogue.h"
#include "sources/source_parts.h"
#include "sources/source_unit.h"

#include "foundation/console.h"
#include "foundation/json_reader.h"
#include "foundation/json_values.h"

#include <stdexcept>

namespace cs::sources {
namespace home_assistant_source {

Value resolve(const Json& element, ResolveInputs& in) {
  const Json& label = elements::field(element, "label");
  const Json& hass = table_or_null(in.tables.hass_sensor);
  if (!hass.is_object()) return 0;
  const auto found = label.is_string() ? hass.find(label.get_ref<const std::string&>()) : hass.find(label_text(label));
  return found == hass.end() ? Value(0) : Value(*found);
}

// Only with both the server's address and its token set.
Json remote_options(const RemoteSettings& remote) {
  if (remote.ha_url.empty() || remote.ha_token.empty()) return Json::array();
  return home_assistant_options(remote.ha_url, remote.ha_token, remote.limits);
}

}  // namespace home_assistant_source

Json home_assistant_options(const std::string& ha_url, const std::string& ha_token,
                            const telemetry::FetchLimits& limits) {
  Json out = Json::array();
  const telemetry::HttpFetchResult answer =
      telemetry::http_fetch(ha_url + "/api/states",
                            {"Authorization: Bearer " + ha_token, "Content-Type: application/json"}, limits);
  if (!answer.transferred) {
    say((answer.connect_failed ? "连接失败：" : "HTTP 未知错误：") + answer.error);
    return out;
  }
  try {
    Outcome<Json> parsed = read_json(answer.body, kRemoteJson);
    if (!parsed) throw std::runtime_error(parsed.error());
    const Json& states = parsed.value();
    if (answer.status >= 400) return out;
    if (!states.is_array()) throw std::runtime_error("the state list is not an array");
    for (const Json& entity : states) {
      std::string id = entity.at("entity_id").get<std::string>();
      if (id.rfind("sensor.", 0) != 0) continue;
      std::string friendly;
      if (entity.contains("attributes") && entity["attributes"].is_object() &&
          entity["attributes"].contains("friendly_name")) {
        friendly = json_to_text(entity["attributes"]["friendly_name"]);
      }
      std::string state = entity.contains("state") ? json_to_text(entity["state"]) : "0";
      out.push_back(option("HA - " + friendly, id, state, "", config::ValueSource::home_assistant));
    }
  } catch (const std::exception& e) {
    say(std::string("HTTP 未知错误：") + e.what());
  }
  return out;
}

extern const SourceUnit home_assistant_source_unit{
    .type = config::ValueSource::home_assistant,
    .name = "home_assistant",
    .resolve = home_assistant_source::resolve,
    .remote_options = home_assistant_source::remote_options,
};

}  // namespace cs::sources
