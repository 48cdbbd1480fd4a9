// The machine's flat table (Linux or Windows keys) and the date and time labels.
#include "sources/catalogue.h"
#include "sources/source_parts.h"
#include "sources/source_unit.h"

#include "elements/element_fields.h"
#include "foundation/console.h"
#include "foundation/json_values.h"

#include <fmt/format.h>

#include <stdexcept>

namespace cs::sources {
namespace machine_source {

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
  if (!flat.is_object() || !flat.contains(label)) throw elements::MissingField(label);
  return flat_text(key, flat.at(label));
}

Value resolve(const Json& element, ResolveInputs& in) {
  auto it = element.find("label");
  if (it == element.end()) {
    if (on_windows(in.system)) throw elements::MissingField("label");
    say("配置错误：传感器缺少必要键 'label'");
    return "";
  }
  const std::string label = label_text(*it);
  if (auto date = date_label_text(label, in.clock)) return *date;
  const Json& flat = table_or_null(flat_table(in.system, in.tables));
  return on_windows(in.system) ? windows_flat_value(label, flat) : linux_flat_value(label, flat);
}

constexpr TableMember kOptionTables[] = {&telemetry::TelemetryTables::system_info_linux,
                                         &telemetry::TelemetryTables::system_info_win};

Json table_options(const CatalogueTables& in) {
  const JsonSnapshot& flat = flat_table(in.system, in.tables);
  if (!flat) {
    throw std::out_of_range(std::string(on_windows(in.system) ? "system_info_win" : "system_info_linux") +
                            " is not collected yet");
  }
  return flat_key_options(*flat, in.system);
}

}  // namespace machine_source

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
  if (name == "h_m_s_4") return h + "時" + m + "分" + s + "秒";
  if (name == "h_m_4") return h + "時" + m + "分";
  return std::nullopt;
}

Json date_options(const std::tm& t) {
  const std::string year = std::to_string(t.tm_year + 1900);
  const std::string mo = fmt::format("{:02d}", t.tm_mon + 1), d = fmt::format("{:02d}", t.tm_mday),
                    h = fmt::format("{:02d}", t.tm_hour), mi = fmt::format("{:02d}", t.tm_min),
                    s = fmt::format("{:02d}", t.tm_sec);
  Json out = Json::array();
  auto add = [&](const char* name, const char* label, Json value) {
    out.push_back(option(name, label, value, "", config::ValueSource::machine));
  };
  add("year", "DATE_year", t.tm_year + 1900);
  add("month", "DATE_month", mo);
  add("day", "DATE_day", d);
  add("hour", "DATE_hour", h);
  add("minute", "DATE_minute", mi);
  add("second", "DATE_second", s);
  add("m月d日  h:m", "DATE_m_d_h_m_1", mo + "月" + d + "日  " + h + ":" + mi);
  add("m/d  h:m", "DATE_m_d_h_m_2", mo + "/" + d + "  " + h + ":" + mi);
  add("m月d日", "DATE_m_d_1", mo + "月" + d + "日");
  add("m-d", "DATE_m_d_2", mo + "-" + d);
  add("y年m月d日", "DATE_y_m_d_1", year + "年" + mo + "月" + d + "日");
  add("y-m-d", "DATE_y_m_d_2", year + "-" + mo + "-" + d);
  add("y/m/d", "DATE_y_m_d_3", year + "/" + mo + "/" + d);
  add("y m d", "DATE_y_m_d_4", year + " " + mo + " " + d);
  add("h:m:s", "DATE_h_m_s_1", h + ":" + mi + ":" + s);
  add("h时m分s秒", "DATE_h_m_s_2", h + "时" + mi + "分" + s + "秒");
  add("h m s", "DATE_h_m_s_3", h + " " + mi + " " + s);
  add("h时m分", "DATE_h_m_1", h + "时" + mi + "分");
  add("h : m", "DATE_h_m_2", h + " : " + mi);
  add("h:m", "DATE_h_m_3", h + ":" + mi);
  return out;
}

Json japanese_date_options(const std::tm& t) {
  const std::string h = fmt::format("{:02d}", t.tm_hour), mi = fmt::format("{:02d}", t.tm_min),
                    s = fmt::format("{:02d}", t.tm_sec);
  Json out = Json::array();
  out.push_back(option("h時m分s秒", "DATE_h_m_s_4", h + "時" + mi + "分" + s + "秒", "", config::ValueSource::machine));
  out.push_back(option("h時m分", "DATE_h_m_4", h + "時" + mi + "分", "", config::ValueSource::machine));
  return out;
}

Json flat_key_options(const Json& table, platform::HostSystem system) {
  static const char* const kLinux[] = {"cpu_percent",     "cpu_temperature",         "gpu_core",
                                       "gpu_temperature", "motherboard_temperature", "net_ip_address"};
  static const char* const kWindows[] = {"cpu_percent", "cpu_temperature", "cpu_power",
                                         "gpu_core",    "gpu_temperature", "gpu_power",
                                         "motherboard_temperature", "net_ip_address"};
  Json out = Json::array();
  auto add = [&](const char* key) {
    if (!table.is_object() || !table.contains(key)) throw std::out_of_range(std::string("'") + key + "'");
    out.push_back(option(key, key, json_to_text(table[key]), "", config::ValueSource::machine));
  };
  if (on_windows(system)) {
    for (const char* key : kWindows) add(key);
  } else {
    for (const char* key : kLinux) add(key);
  }
  return out;
}

extern const SourceUnit machine_source_unit{
    .type = config::ValueSource::machine,
    .name = "machine",
    .resolve = machine_source::resolve,
    .clock_options = date_options,
    .table_options = machine_source::table_options,
    .option_tables = machine_source::kOptionTables,
    .group = OptionGroup::flat_keys,
};

}  // namespace cs::sources
