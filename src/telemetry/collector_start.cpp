#include "telemetry/collector_loop.h"

#include "config/element_kinds.h"

#include "foundation/console.h"
#include "foundation/json_values.h"

#include <system_error>

namespace cs::telemetry {

namespace fs = std::filesystem;

fs::path collector_resource_dir(const CollectorState& state, const CollectorEnv& env) {
  return env.resource_dir.empty() ? state.paths.dabaomulu : env.resource_dir;
}

namespace {

std::string text_or_empty(const Json& setup, const char* key) {
  auto it = setup.find(key);
  if (it == setup.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

void ensure_table(JsonSnapshot& table, Json empty) {
  if (!table || table->empty()) table = std::make_shared<const Json>(std::move(empty));
}

}  // namespace

void publish_table(const CollectorState& state, JsonSnapshot TelemetryTables::*table, Json value) {
  auto snapshot = std::make_shared<const Json>(std::move(value));
  std::lock_guard lock(state.telemetry.mutex);
  state.telemetry.tables.*table = std::move(snapshot);
}

JsonSnapshot current_table(const CollectorState& state, JsonSnapshot TelemetryTables::*table) {
  std::lock_guard lock(state.telemetry.mutex);
  return state.telemetry.tables.*table;
}

Json merged_table(const JsonSnapshot& old, Json fresh) {
  if (!old || !old->is_object()) return fresh;
  Json merged = Json::object();
  for (const auto& [name, value] : old->items()) {
    auto it = fresh.find(name);
    merged[name] = it != fresh.end() ? std::move(*it) : value;
  }
  for (auto& [name, value] : fresh.items()) {
    if (!merged.contains(name)) merged[name] = std::move(value);
  }
  return merged;
}

void collector_start(const CollectorState& state, const CollectorEnv& env) {
  {
    std::lock_guard lock(state.telemetry.mutex);
    ensure_table(state.telemetry.tables.system_info, Json::object());
    ensure_table(state.telemetry.tables.system_info_linux, Json::object());
    ensure_table(state.telemetry.tables.hass_sensor, Json::object());
    ensure_table(state.telemetry.tables.sensors_data, Json::object());
    ensure_table(state.telemetry.tables.storage_ssd, Json::array());
    ensure_table(state.telemetry.tables.storage_hdd, Json::array());
    ensure_table(state.telemetry.tables.system_info_win, Json::object());
    ensure_table(state.telemetry.tables.libre_hardware_info, Json::object());
    ensure_table(state.telemetry.tables.aida64_info, Json::object());
  }

  if (env.change_directory) {
    const fs::path dir = collector_resource_dir(state, env);
    std::error_code ec;
    fs::current_path(dir, ec);
    if (ec) say("系统信息采集异常: " + ec.message() + ": '" + dir.string() + "'");
  }

  std::string ha_url, ha_token;
  try {
    JsonSnapshot config = state.config.load_config();
    const Json& setup = config && config->contains("setup") ? config->at("setup") : Json::object();
    if (!setup.is_object()) throw std::runtime_error("setup is not an object");
    ha_url = text_or_empty(setup, "ha_url");
    ha_token = text_or_empty(setup, "ha_token");
  } catch (const std::exception& e) {
    // The entry seeds the file before the collector starts; a file that still
    // cannot be read leaves the defaults.
    say(std::string("系统信息采集异常: ") + e.what());
  }

  std::vector<std::string> entities;
  std::vector<HttpGetRecordPtr> records;
  try {
    JsonSnapshot panels = state.config.load_config2().first;
    if (panels && panels->is_array()) {
      for (const Json& panel : *panels) {
        if (!panel.is_object()) continue;
        auto sensor = panel.find("sensor");
        if (sensor == panel.end() || !sensor->is_array()) continue;
        for (const Json& element : *sensor) {
          if (!element.is_object()) continue;
          const config::ValueSource source = config::value_source(element.value("type", Json()));
          if (source == config::ValueSource::home_assistant) {
            if (!ha_url.empty() && !ha_token.empty()) entities.push_back(text_or_empty(element, "label"));
          } else if (source == config::ValueSource::http_json) {
            auto record = std::make_shared<HttpGetRecord>();
            record->url = text_or_empty(element, "url");
            record->data = text_or_empty(element, "data");
            record->interval = element.contains("interval") ? element.at("interval") : Json(60);
            records.push_back(std::move(record));
          }
        }
      }
    }
  } catch (const std::exception& e) {
    say(std::string("系统信息采集异常: ") + e.what());
  }

  {
    std::lock_guard lock(state.telemetry.mutex);
    state.telemetry.ha_url = ha_url;
    state.telemetry.ha_token = ha_token;
    state.telemetry.ha_sensor = std::move(entities);
  }
  {
    std::lock_guard lock(state.remote.mutex);
    state.remote.http_get = std::move(records);
  }
}

}  // namespace cs::telemetry
