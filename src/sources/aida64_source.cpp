// AIDA64's sensors (Windows): labels such as TCPU['CPU'], the id and the sensor's label.
#include "sources/catalogue.h"
#include "sources/source_parts.h"
#include "sources/source_unit.h"

#include "foundation/console.h"
#include "telemetry/aida64_parse.h"

namespace cs::sources {
namespace aida64_source {

Value resolve(const Json& element, ResolveInputs& in) {
  if (!on_windows(in.system)) return 0;
  const std::string label = label_text(elements::field(element, "label"));
  const std::optional<SensorLabel> parsed = parsed_label(in.caches.sensor, label, parse_sensor_label);
  if (!parsed) return 0.0;
  return get_sensor_value(*parsed, table_or_null(in.tables.aida64_info));
}

// AIDA64 runs on Windows only.
Json table_options(const CatalogueTables& in) {
  return on_windows(in.system) ? aida64_options(in.aida64) : Json::array();
}

}  // namespace aida64_source

std::optional<SensorLabel> parse_sensor_label(std::string_view label) {
  // ^([\w-]+)\['([^']+)'\]$
  std::size_t i = 0;
  while (i < label.size() && (is_word_byte(label[i]) || label[i] == '-')) ++i;
  if (i == 0 || label.substr(i, 2) != "['") return std::nullopt;
  const std::size_t start = i + 2;
  const std::size_t end = label.find('\'', start);
  if (end == std::string_view::npos || end == start) return std::nullopt;
  if (label.substr(end) != "']") return std::nullopt;
  return SensorLabel{std::string(label.substr(0, i)), std::string(label.substr(start, end - start))};
}

Json get_sensor_value(const SensorLabel& label, const Json& table) {
  if (!table.is_object() || !table.contains(label.id)) {
    say("未找到ID: " + label.id);
    return 0;
  }
  const Json& entry = table.at(label.id);
  std::string entry_label = entry.is_object() && entry.contains("label") ? plain_text(entry.at("label")) : "";
  if (entry_label != label.display) {
    say("标签不匹配: " + entry_label + " ≠ " + label.display);
    return 0;
  }
  return entry.is_object() && entry.contains("value") ? entry.at("value") : Json(0);
}

Json aida64_options(const platform::SharedMemoryBytes& block) {
  switch (block.state) {
    case platform::SharedMemoryState::Read:
      return telemetry::parse_aida64_data(block.bytes);
    case platform::SharedMemoryState::Failed:
      say("读取失败: " + block.error);
      return Json::array();
    case platform::SharedMemoryState::Absent:
      break;
  }
  return Json::array();
}

extern const SourceUnit aida64_source_unit{
    .type = config::ValueSource::aida64,
    .name = "aida64",
    .resolve = aida64_source::resolve,
    .table_options = aida64_source::table_options,
    .group = OptionGroup::system_tables,
};

}  // namespace cs::sources
