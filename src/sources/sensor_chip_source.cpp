// The sensor chips (Linux): labels such as coretemp-isa-0000__Package id 0, a chip and a feature.
#include "sources/catalogue.h"
#include "sources/source_parts.h"
#include "sources/source_unit.h"

namespace cs::sources {
namespace sensor_chip_source {

Value resolve(const Json& element, ResolveInputs& in) {
  if (on_windows(in.system)) return "";
  auto it = element.find("label");
  if (it == element.end()) return 0;
  return get_chip_value(table_or_null(in.tables.sensors_data), label_text(*it));
}

constexpr TableMember kOptionTables[] = {&telemetry::TelemetryTables::sensors_data};

// The chips are read on Linux only, and listed once there are any.
Json table_options(const CatalogueTables& in) {
  if (on_windows(in.system) || !in.tables.sensors_data || in.tables.sensors_data->empty()) return Json::array();
  return format_sensors_data(*in.tables.sensors_data);
}

}  // namespace sensor_chip_source

Json get_chip_value(const Json& sensors_data, std::string_view label) {
  const std::size_t sep = label.find("__");
  if (sep == std::string_view::npos) return 0;
  std::string chip(label.substr(0, sep));
  std::string feature(label.substr(sep + 2));
  if (feature.find("__") != std::string::npos) return 0;
  if (!sensors_data.is_object() || !sensors_data.contains(chip)) return 0;
  const Json& features = sensors_data.at(chip);
  if (!features.is_object() || !features.contains(feature)) return 0;
  return features.at(feature);
}

Json format_sensors_data(const Json& sensors) {
  Json out = Json::array();
  if (!sensors.is_object()) return out;
  for (auto& [chip, features] : sensors.items()) {
    if (!features.is_object()) continue;
    for (auto& [label, value] : features.items()) {
      out.push_back(option("lm-sensors", chip + "__" + label, value, "", config::ValueSource::sensor_chip));
    }
  }
  return out;
}

extern const SourceUnit sensor_chip_source_unit{
    .type = config::ValueSource::sensor_chip,
    .name = "sensor_chip",
    .resolve = sensor_chip_source::resolve,
    .table_options = sensor_chip_source::table_options,
    .option_tables = sensor_chip_source::kOptionTables,
    .group = OptionGroup::system_tables,
};

}  // namespace cs::sources
