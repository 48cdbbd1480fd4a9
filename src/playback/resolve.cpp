#include "playback/resolve.h"

#include "config/element_kinds.h"
#include "platform/local_time.h"

#include "foundation/console.h"

#include <ctime>
#include <fmt/format.h>

namespace cs::playback {
namespace {

const Json& table_or_null(const JsonSnapshot& snapshot) {
  static const Json kNull;
  return snapshot ? *snapshot : kNull;
}

const Json& need(const Json& element, const char* key) {
  auto it = element.find(key);
  if (it == element.end()) throw MissingField(key);
  return *it;
}


std::string label_text(const Json& label) { return label.is_string() ? label.get<std::string>() : plain_text(label); }

// The flat keys a type-1 element may name besides the date labels.
enum class FlatKey { unlisted, plain, network, windows_only };

FlatKey flat_key(const std::string& label) {
  static const char* const kPlain[] = {"cpu_percent",     "cpu_temperature", "motherboard_temperature",
                                       "gpu_temperature", "net_ip_address",  "gpu_core",
                                       "memory_usage",    "memory_Temperature"};
  for (const char* k : kPlain)
    if (label == k) return FlatKey::plain;
  if (label == "net_download_speed" || label == "net_upload_speed") return FlatKey::network;
  if (label == "cpu_power" || label == "gpu_power") return FlatKey::windows_only;
  return FlatKey::unlisted;
}

Value flat_text(FlatKey key, const Json& v) {
  if (key == FlatKey::network && (v.is_number() || v.is_boolean())) {
    return bytes_to_speed(v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>());
  }
  return plain_text(v);
}

// A listed key missing from the Linux table is printed and shows nothing.
Value linux_flat_value(const std::string& label, const Json& flat) {
  const FlatKey key = flat_key(label);
  if (key == FlatKey::unlisted || key == FlatKey::windows_only) return 0;
  if (!flat.is_object() || !flat.contains(label)) {
    say("配置错误：传感器缺少必要键 '" + label + "'");
    return "";
  }
  return flat_text(key, flat.at(label));
}

// The Windows table writes all its keys at once, so a listed key it lacks
// fails the frame's element pass.
Value windows_flat_value(const std::string& label, const Json& flat) {
  const FlatKey key = flat_key(label);
  if (key == FlatKey::unlisted) return "";
  if (!flat.is_object() || !flat.contains(label)) throw MissingField(label);
  return flat_text(key, flat.at(label));
}

bool on_windows(const ResolveState& state) { return state.host_system == platform::HostSystem::windows_host; }

const JsonSnapshot& flat_table(const ResolveState& state, const telemetry::TelemetryTables& tables) {
  return on_windows(state) ? tables.system_info_win : tables.system_info_linux;
}

// The flat table with the separately published disk lists standing in for
// lists the table itself does not carry.
Json storage_view(const JsonSnapshot& flat_snapshot, const telemetry::TelemetryTables& tables,
                  const std::string& name) {
  const Json& flat = table_or_null(flat_snapshot);
  if (flat.is_object() && flat.contains(name)) return Json::object({{name, flat.at(name)}});
  const JsonSnapshot& separate = name == "storage_ssd" ? tables.storage_ssd
                                 : name == "storage_hdd" ? tables.storage_hdd
                                                         : JsonSnapshot();
  if (separate) return Json::object({{name, *separate}});
  return Json::object();
}

// The parse of label, remembered; a parse holds about as many bytes as its label.
template <typename Parsed, typename Parse>
Parsed parsed_label(LruCache<std::string, Parsed>& cache, const std::string& label, Parse parse) {
  if (const Parsed* hit = cache.find(label)) return *hit;
  Parsed parsed = parse(label);
  cache.put(label, parsed, kLruEntryOverhead + sizeof(Parsed) + 3 * label.size());
  return parsed;
}

Value storage_value(const std::string& label, const JsonSnapshot& flat, const telemetry::TelemetryTables& tables,
                    ResolveCaches& caches) {
  const std::optional<StorageLabel> parsed = parsed_label(caches.storage, label, parse_storage_label);
  if (!parsed) {
    say("type2标签解析失败: " + label);
    return 0;
  }
  try {
    return lookup_storage(storage_view(flat, tables, parsed->table), *parsed);
  } catch (const std::exception& e) {
    say(std::string("type2错误: ") + e.what());
    return 0;
  }
}

// A label that does not parse is 0.0 and is parsed again at its next use.
Value hardware_value(const std::string& label, const telemetry::TelemetryTables& tables, ResolveCaches& caches) {
  const std::vector<std::string>* keys = caches.hardware.find(label);
  std::vector<std::string> parsed;
  if (keys == nullptr) {
    try {
      parsed = parse_hardware_label(label);
    } catch (const LabelError&) {
      return 0.0;
    }
    std::size_t bytes = kLruEntryOverhead + sizeof(parsed) + label.size();
    for (const std::string& k : parsed) bytes += sizeof(std::string) + k.size();
    caches.hardware.put(label, parsed, bytes);
    keys = &parsed;
  }
  return get_hardware_value(table_or_null(tables.libre_hardware_info), *keys);
}

Value aida64_value(const std::string& label, const telemetry::TelemetryTables& tables, ResolveCaches& caches) {
  const std::optional<SensorLabel> parsed = parsed_label(caches.sensor, label, parse_sensor_label);
  if (!parsed) return 0.0;
  return get_sensor_value(*parsed, table_or_null(tables.aida64_info));
}

Value http_value(const Json& element, bool shuaxin, const ResolveState& state, ResolveCaches& caches) {
  std::lock_guard lock(state.remote.mutex);
  if (state.remote.http_get.empty()) return "";
  const Json& url_field = need(element, "url");
  const Json& data_field = need(element, "data");
  const std::string url = label_text(url_field);
  const std::string data = label_text(data_field);
  for (const auto& record : state.remote.http_get) {
    if (!record || record->url != url || record->data != data) continue;
    if (record->json_data.is_null()) return "";
    return get_nested_value(record->json_data, parse_nested_key(data), *record, shuaxin, caches.rng);
  }
  return "";
}

Value snapshot_value(const std::string& label, const telemetry::TelemetryTables& tables, ResolveCaches& caches) {
  const std::optional<SnapshotQuery> q = parsed_label(caches.query, label, parse_query);
  if (!q) return 0.0;
  return get_current_value(table_or_null(tables.system_info), *q);
}

}  // namespace

FrameClock frame_clock(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  const std::tm tm = platform::local_tm(secs);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::optional<std::string> date_label_text(const std::string& label, const FrameClock& c) {
  if (label.rfind("DATE_", 0) != 0) return std::nullopt;
  const std::string Y = std::to_string(c.year);
  const std::string M = fmt::format("{:02d}", c.month), D = fmt::format("{:02d}", c.day);
  const std::string h = fmt::format("{:02d}", c.hour), m = fmt::format("{:02d}", c.minute);
  const std::string s = fmt::format("{:02d}", c.second);
  const std::string name = label.substr(5);
  if (name == "year") return Y;
  if (name == "month") return M;
  if (name == "day") return D;
  if (name == "hour") return h;
  if (name == "minute") return m;
  if (name == "second") return s;
  if (name == "m_d_h_m_1") return M + "月" + D + "日  " + h + ":" + m;
  if (name == "m_d_h_m_2") return M + "/" + D + "  " + h + ":" + m;
  if (name == "m_d_1") return M + "月" + D + "日";
  if (name == "m_d_2") return M + "-" + D;
  if (name == "y_m_d_1") return Y + "年" + M + "月" + D + "日";
  if (name == "y_m_d_2") return Y + "-" + M + "-" + D;
  if (name == "y_m_d_3") return Y + "/" + M + "/" + D;
  if (name == "y_m_d_4") return Y + " " + M + " " + D;
  if (name == "h_m_s_1") return h + ":" + m + ":" + s;
  if (name == "h_m_s_2") return h + "时" + m + "分" + s + "秒";
  if (name == "h_m_s_3") return h + " " + m + " " + s;
  if (name == "h_m_1") return h + "时" + m + "分";
  if (name == "h_m_2") return h + " : " + m;
  if (name == "h_m_3") return h + ":" + m;
  return std::nullopt;
}

Value get_element_value(const Json& element, const FrameClock& clock, bool shuaxin, const ResolveState& state,
                        const telemetry::TelemetryTables& tables, ResolveCaches& caches) {
  switch (config::value_source(need(element, "type"))) {
    case config::ValueSource::machine: {
      auto it = element.find("label");
      if (it == element.end()) {
        if (on_windows(state)) throw MissingField("label");
        say("配置错误：传感器缺少必要键 'label'");
        return "";
      }
      const std::string label = label_text(*it);
      if (auto date = date_label_text(label, clock)) return *date;
      const Json& flat = table_or_null(flat_table(state, tables));
      return on_windows(state) ? windows_flat_value(label, flat) : linux_flat_value(label, flat);
    }
    case config::ValueSource::storage:
      return storage_value(label_text(need(element, "label")), flat_table(state, tables), tables, caches);
    case config::ValueSource::hardware_monitor:
      if (!on_windows(state)) return 0;
      return hardware_value(label_text(need(element, "label")), tables, caches);
    case config::ValueSource::aida64:
      if (!on_windows(state)) return 0;
      return aida64_value(label_text(need(element, "label")), tables, caches);
    case config::ValueSource::home_assistant: {
      const std::string label = label_text(need(element, "label"));
      const Json& hass = table_or_null(tables.hass_sensor);
      if (hass.is_object() && hass.contains(label)) return hass.at(label);
      return 0;
    }
    case config::ValueSource::http_json:
      return http_value(element, shuaxin, state, caches);
    case config::ValueSource::snapshot:
      return snapshot_value(label_text(need(element, "label")), tables, caches);
    case config::ValueSource::sensor_chip: {
      if (on_windows(state)) return "";
      auto it = element.find("label");
      if (it == element.end()) return 0;
      return get_chip_value(table_or_null(tables.sensors_data), label_text(*it));
    }
    case config::ValueSource::none:
      return "";
  }
  return "";
}

}  // namespace cs::playback
