#include "mqtt/entities.h"

#include "foundation/json_values.h"
#include "mqtt/mqtt_settings.h"
#include "playback/loop_settings.h"

#include <cmath>
#include <optional>
#include <set>
#include <string_view>

namespace cs::mqtt {

namespace {

// A measured value of the flat table.
struct Measurement {
  const char* key;       // entity key, also the state document's member
  const char* flat_key;  // member of the flat table
  const char* name;
  const char* unit;
  const char* device_class;  // "" where Home Assistant defines none
};

constexpr Measurement kMeasurements[] = {
    {"cpu_load", "cpu_percent", "CPU load", "%", ""},
    {"cpu_temperature", "cpu_temperature", "CPU temperature", "°C", "temperature"},
    {"gpu_load", "gpu_core", "GPU load", "%", ""},
    {"gpu_temperature", "gpu_temperature", "GPU temperature", "°C", "temperature"},
    {"memory_used", "memory_usage", "Memory used", "%", ""},
    {"network_up", "net_upload_speed", "Network up", "B/s", "data_rate"},
    {"network_down", "net_download_speed", "Network down", "B/s", "data_rate"},
};

constexpr std::string_view kDiskPrefix = "disk_";
constexpr std::string_view kDiskTemperature = "_temperature";
constexpr std::string_view kDiskUsed = "_used";

// A number, or a text holding one; nothing for anything else.
std::optional<double> number_of(const Json& value) {
  if (value.is_number()) {
    const double d = value.get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
  }
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  try {
    std::size_t used = 0;
    const double d = std::stod(text, &used);
    if (used != text.size() || !std::isfinite(d)) return std::nullopt;
    return d;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A disk's name: its device on Linux (the last part of the path), the hardware
// monitor's model name on Windows; "" for an entry with neither.
std::string disk_name(const Json& disk) {
  const auto device_member = disk.find("device");
  if (device_member != disk.end() && device_member->is_string() && !device_member->empty()) {
    std::string device = device_member->get<std::string>();
    if (auto slash = device.rfind('/'); slash != std::string::npos) device = device.substr(slash + 1);
    return device;
  }
  if (const auto it = disk.find("model"); it != disk.end() && it->is_string()) return it->get<std::string>();
  return "";
}

// Two disks of one name (two drives of one model) are told apart by their
// place in the listing: the second is "<name>_2".
void add_disks(Json& state, const JsonSnapshot& list, std::set<std::string>& taken) {
  if (!list || !list->is_array()) return;
  for (const Json& disk : *list) {
    if (!disk.is_object()) continue;
    const std::string name = disk_name(disk);
    if (name.empty()) continue;
    const std::string base = std::string(kDiskPrefix) + topic_level(name);
    std::string key = base;
    for (int n = 2; !taken.insert(key).second; ++n) key = base + "_" + std::to_string(n);
    if (auto t = number_of(disk.value("temperature", Json()))) state[key + std::string(kDiskTemperature)] = *t;
    if (auto u = number_of(disk.value("used", Json()))) state[key + std::string(kDiskUsed)] = *u;
  }
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

Json device_block(const DeviceFacts& device) {
  return Json{{"identifiers", Json::array({device.identifier})},
              {"name", device.name},
              {"manufacturer", "casescreen"},
              {"model", "case screen"},
              {"sw_version", device.version}};
}

// The members every entity's config shares.
Json entity_config(const DeviceTopics& topics, const DeviceFacts& device, const std::string& key,
                   const std::string& name) {
  return Json{{"name", name},
              {"unique_id", device.identifier + "_" + key},
              {"object_id", topic_level(device.name) + "_" + key},
              {"availability_topic", topics.availability()},
              {"payload_available", "online"},
              {"payload_not_available", "offline"},
              {"device", device_block(device)}};
}

void read_state(Json& config, const DeviceTopics& topics, const std::string& key) {
  config["state_topic"] = topics.state();
  config["value_template"] = "{{ value_json." + key + " }}";
}

Publication retained(const std::string& prefix, const char* component, const DeviceFacts& device,
                     const std::string& key, const Json& config) {
  return {prefix + "/" + component + "/" + device.identifier + "/" + key + "/config", config.dump(), true};
}

Json sensor_config(const DeviceTopics& topics, const DeviceFacts& device, const std::string& key,
                   const std::string& name, const char* unit, const char* device_class) {
  Json c = entity_config(topics, device, key, name);
  read_state(c, topics, key);
  c["unit_of_measurement"] = unit;
  if (*device_class != '\0') c["device_class"] = device_class;
  c["state_class"] = "measurement";
  return c;
}

std::string theme_state(const Json& setup) {
  if (json_truthy(setup.value("customPanel", Json(false)))) return kCustomPanelsName;
  try {
    const long long theme = json_to_int(setup.value("theme", Json(0)));
    if (theme >= 0 && theme <= 3) return theme_names()[static_cast<std::size_t>(theme)];
  } catch (const std::exception&) {
  }
  return "";
}

}  // namespace

const std::vector<std::string>& theme_names() {
  static const std::vector<std::string> names = {"Default", "Cyberpunk", "Interstellar", "Cartoon"};
  return names;
}

const std::vector<std::string>& power_mode_names() {
  static const std::vector<std::string> names = {"Balance", "Performance", "Quiet", "30W", "20W", "10W"};
  return names;
}

Json state_document(const telemetry::TelemetryTables& tables, platform::HostSystem system, const Json& setup,
                    bool power_modes) {
  Json state = Json::object();
  const JsonSnapshot& flat =
      system == platform::HostSystem::windows_host ? tables.system_info_win : tables.system_info_linux;
  if (flat && flat->is_object()) {
    for (const Measurement& m : kMeasurements) {
      auto it = flat->find(m.flat_key);
      if (it == flat->end()) continue;
      if (auto n = number_of(*it)) state[m.key] = *n;
    }
  }
  std::set<std::string> disks;
  add_disks(state, tables.storage_ssd, disks);
  add_disks(state, tables.storage_hdd, disks);

  if (!setup.is_object()) return state;
  state["screen"] = json_truthy(setup.value("offDisplay", Json(false))) ? "ON" : "OFF";
  if (std::string theme = theme_state(setup); !theme.empty()) state["theme"] = theme;
  if (auto seconds = whole_number_within(setup.value("switchTime", Json()), playback::kSwitchTime.min,
                                         playback::kSwitchTime.max)) {
    state["switch_time"] = *seconds;
  }
  if (power_modes) {
    try {
      const long long mode = json_to_int(setup.value("operationMode", Json(-1)));
      if (mode >= 0 && mode < static_cast<long long>(power_mode_names().size())) {
        state["power_mode"] = power_mode_names()[static_cast<std::size_t>(mode)];
      }
    } catch (const std::exception&) {
    }
  }
  return state;
}

std::vector<Publication> discovery_messages(const std::string& prefix, const DeviceTopics& topics,
                                            const DeviceFacts& device, const Json& state) {
  std::vector<Publication> out;
  for (const Measurement& m : kMeasurements) {
    if (!state.contains(m.key)) continue;
    out.push_back(retained(prefix, "sensor", device, m.key,
                           sensor_config(topics, device, m.key, m.name, m.unit, m.device_class)));
  }
  for (const auto& [key, value] : state.items()) {
    if (key.rfind(kDiskPrefix, 0) != 0) continue;
    const bool temperature = ends_with(key, kDiskTemperature);
    if (!temperature && !ends_with(key, kDiskUsed)) continue;
    const std::size_t end = key.size() - (temperature ? kDiskTemperature.size() : kDiskUsed.size());
    const std::string disk = key.substr(kDiskPrefix.size(), end - kDiskPrefix.size());
    out.push_back(retained(prefix, "sensor", device, key,
                           temperature ? sensor_config(topics, device, key, "Disk " + disk + " temperature", "°C",
                                                       "temperature")
                                       : sensor_config(topics, device, key, "Disk " + disk + " used", "%", "")));
  }

  if (state.contains("screen")) {
    Json c = entity_config(topics, device, "screen", "Screen");
    read_state(c, topics, "screen");
    c["command_topic"] = topics.command("screen");
    c["payload_on"] = "ON";
    c["payload_off"] = "OFF";
    c["state_on"] = "ON";
    c["state_off"] = "OFF";
    out.push_back(retained(prefix, "switch", device, "screen", c));
  }
  if (state.contains("theme")) {
    Json c = entity_config(topics, device, "theme", "Theme");
    read_state(c, topics, "theme");
    c["command_topic"] = topics.command("theme");
    Json options = Json::array();
    for (const std::string& name : theme_names()) options.push_back(name);
    options.push_back(kCustomPanelsName);
    c["options"] = options;
    out.push_back(retained(prefix, "select", device, "theme", c));
  }
  if (state.contains("switch_time")) {
    Json c = entity_config(topics, device, "switch_time", "Panel switch time");
    read_state(c, topics, "switch_time");
    c["command_topic"] = topics.command("switch_time");
    c["min"] = playback::kSwitchTime.min;
    c["max"] = playback::kSwitchTime.max;
    c["step"] = 1;
    c["mode"] = "box";
    c["unit_of_measurement"] = "s";
    out.push_back(retained(prefix, "number", device, "switch_time", c));
  }
  if (state.contains("power_mode")) {
    Json c = entity_config(topics, device, "power_mode", "Power mode");
    read_state(c, topics, "power_mode");
    c["command_topic"] = topics.command("power_mode");
    c["options"] = power_mode_names();
    out.push_back(retained(prefix, "select", device, "power_mode", c));
  }
  {
    Json c = entity_config(topics, device, "next_panel", "Next panel");
    c["command_topic"] = topics.base + "/next_panel/press";
    c["payload_press"] = "PRESS";
    out.push_back(retained(prefix, "button", device, "next_panel", c));
  }
  return out;
}

}  // namespace cs::mqtt
