#include "telemetry/collector_loop.h"

#include "foundation/console.h"
#include "foundation/json_values.h"
#include "telemetry/remote_source_lists.h"
#include "telemetry/remote_source_scan.h"

#include <system_error>
#include <tuple>

namespace cs::telemetry {

namespace fs = std::filesystem;

fs::path collector_resource_dir(const CollectorState& state, const CollectorEnv& env) {
  return env.resource_dir.empty() ? state.paths.resource_dir : env.resource_dir;
}

namespace {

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
    ha_url = member_text(setup, "ha_url");
    ha_token = member_text(setup, "ha_token");
  } catch (const std::exception& e) {
    // The entry seeds the file before the collector starts; a file that still
    // cannot be read leaves the defaults.
    say(std::string("系统信息采集异常: ") + e.what());
  }

  RemoteSourceNeeds needs;
  double panels_time = -1;
  try {
    JsonSnapshot panels;
    std::tie(panels, panels_time) = state.config.load_custom_panels_with_time();
    if (panels) needs = remote_source_needs(*panels, !ha_url.empty() && !ha_token.empty());
  } catch (const std::exception& e) {
    say(std::string("系统信息采集异常: ") + e.what());
  }
  // Every element has a record of its own until a file changes.
  std::vector<HttpGetRecordPtr> records;
  for (HttpSourceNeed& need : needs.http) {
    auto record = std::make_shared<HttpGetRecord>();
    record->url = std::move(need.url);
    record->data = std::move(need.data);
    record->interval = std::move(need.interval);
    records.push_back(std::move(record));
  }

  {
    std::lock_guard lock(state.telemetry.mutex);
    state.telemetry.ha_url = ha_url;
    state.telemetry.ha_token = ha_token;
    state.telemetry.ha_sensor = std::move(needs.entities);
  }
  {
    std::lock_guard lock(state.remote.mutex);
    state.remote.http_get = std::move(records);
  }
  note_remote_sources_made(state, panels_time);
}

}  // namespace cs::telemetry
