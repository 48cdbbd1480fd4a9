// Values written with their units, and the options of the catalogue with their
// names, group, unit and readable value added for the editor.
#include "sources/readable_options.h"

#include "config/element_kinds.h"
#include "foundation/value_text.h"

#include <cmath>
#include <optional>

namespace cs::sources {
namespace readable_values {

constexpr SourceGroup kGroups[] = {SourceGroup::processor,      SourceGroup::graphics, SourceGroup::memory,
                                   SourceGroup::network,        SourceGroup::disks,    SourceGroup::sensors,
                                   SourceGroup::home_assistant, SourceGroup::web,      SourceGroup::date_time};

std::optional<double> number_of(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    std::optional<double> v = parse_float(value.get_ref<const std::string&>());
    if (v && std::isfinite(*v)) return v;
  }
  return std::nullopt;
}

constexpr double kMiB = 1048576.0;
constexpr double kGiB = 1073741824.0;

// Below a gigabyte in MB, from there on by format_bytes.
std::string readable_bytes(double bytes) {
  const double mb = bytes / kMiB;
  if (std::fabs(mb) < 1023.95) return fixed_text(mb, 1) + " MB";
  return format_bytes(Json(bytes));
}

}  // namespace readable_values

std::span<const SourceGroup> source_groups() { return readable_values::kGroups; }

const char* group_key(SourceGroup group) {
  switch (group) {
    case SourceGroup::processor:
      return "processor";
    case SourceGroup::graphics:
      return "graphics";
    case SourceGroup::memory:
      return "memory";
    case SourceGroup::network:
      return "network";
    case SourceGroup::disks:
      return "disks";
    case SourceGroup::sensors:
      return "sensors";
    case SourceGroup::home_assistant:
      return "home_assistant";
    case SourceGroup::web:
      return "web";
    case SourceGroup::date_time:
      return "date_time";
  }
  return "sensors";
}

const char* unit_symbol(Measure measure) {
  switch (measure) {
    case Measure::none:
      return "";
    case Measure::percent:
      return "%";
    case Measure::celsius:
      return "°C";
    case Measure::bytes:
      return "MB/GB";
    case Measure::megabytes:
    case Measure::gigabytes:
      return "MB/GB";
    case Measure::rate:
      return "KB/s";
    case Measure::megahertz:
      return "MHz";
    case Measure::watts:
      return "W";
    case Measure::volts:
      return "V";
    case Measure::rpm:
      return "RPM";
    case Measure::megabits:
      return "Mbit/s";
  }
  return "";
}

std::string readable_value(const Json& value, Measure measure) {
  using namespace readable_values;
  const std::optional<double> v = measure == Measure::none ? std::nullopt : number_of(value);
  if (!v) return value.is_null() ? std::string() : plain_text(value);
  switch (measure) {
    case Measure::none:
      break;
    case Measure::percent:
      return fixed_text(*v, 1) + "%";
    case Measure::celsius:
      return fixed_text(*v, 1) + " °C";
    case Measure::bytes:
      return readable_bytes(*v);
    case Measure::megabytes:
      return readable_bytes(*v * kMiB);
    case Measure::gigabytes:
      return readable_bytes(*v * kGiB);
    case Measure::rate:
      return bytes_to_speed(*v);
    case Measure::megahertz:
      return fixed_text(*v, 0) + " MHz";
    case Measure::watts:
      return fixed_text(*v, 1) + " W";
    case Measure::volts:
      return fixed_text(*v, 3) + " V";
    case Measure::rpm:
      return fixed_text(*v, 0) + " RPM";
    case Measure::megabits:
      return fixed_text(*v, 0) + " Mbit/s";
  }
  return plain_text(value);
}

Json readable_options(const Json& options) {
  Json out = Json::array();
  for (const Json& o : options) {
    const OptionDescription d = describe_option(o);
    Json annotated = o;
    annotated["group"] = group_key(d.group);
    annotated["names"] = Json::array({d.names[0], d.names[1], d.names[2]});
    annotated["unit"] = unit_symbol(d.measure);
    const bool is_http = o.contains("type") && o["type"] == static_cast<int>(config::ValueSource::http_json);
    annotated["shown"] = is_http ? std::string() : readable_value(o.contains("value") ? o["value"] : Json(), d.measure);
    Json languages = Json::array();
    for (std::size_t l = 0; l < kPageLanguages; ++l)
      if (offered_in(o, l)) languages.push_back(l);
    annotated["languages"] = std::move(languages);
    out.push_back(std::move(annotated));
  }
  return out;
}

}  // namespace cs::sources
