// The snapshot tree: queries such as cpu[total_usage], a section and an entry's label.
#include "sources/catalogue.h"
#include "sources/source_parts.h"
#include "sources/source_unit.h"

#include "foundation/json_values.h"
#include "foundation/text_trim.h"

namespace cs::sources {
namespace snapshot_source {

Value resolve(const Json& element, ResolveInputs& in) {
  const std::string label = label_text(elements::field(element, "label"));
  const std::optional<SnapshotQuery> q = parsed_label(in.caches.query, label, parse_query);
  if (!q) return 0.0;
  return get_current_value(table_or_null(in.tables.system_info), *q);
}

constexpr TableMember kOptionTables[] = {&telemetry::TelemetryTables::system_info};

Json table_options(const CatalogueTables& in) {
  static const Json empty = Json::object();
  return format_temperature_data(in.tables.system_info ? *in.tables.system_info : empty);
}

}  // namespace snapshot_source

std::optional<SnapshotQuery> parse_query(std::string_view query) {
  const std::size_t open = query.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view section = trim_view(query.substr(0, open));
  std::string_view label = query.substr(open + 1);
  while (!label.empty() && label.back() == ']') label.remove_suffix(1);
  label = trim_view(label);
  while (!label.empty() && label.front() == '\'') label.remove_prefix(1);
  while (!label.empty() && label.back() == '\'') label.remove_suffix(1);
  while (!label.empty() && label.front() == '"') label.remove_prefix(1);
  while (!label.empty() && label.back() == '"') label.remove_suffix(1);
  return SnapshotQuery{std::string(section), std::string(label)};
}

Json get_current_value(const Json& snapshot, const SnapshotQuery& query) {
  if (!snapshot.is_object() || !snapshot.contains(query.section)) return 0.0;
  const Json& entries = snapshot.at(query.section);
  if (!entries.is_array()) return 0.0;
  for (const Json& e : entries) {
    if (e.is_object() && e.contains("label") && e.at("label").is_string() &&
        e.at("label").get_ref<const std::string&>() == query.label) {
      return e.contains("current") ? e.at("current") : Json(0.0);
    }
  }
  return 0.0;
}

Json format_temperature_data(const Json& system_info) {
  Json out = Json::array();
  if (!system_info.is_object()) return out;
  for (auto& [group, entries] : system_info.items()) {
    if (!entries.is_array()) continue;
    std::size_t index = 0;
    for (const Json& entry : entries) {
      std::string label = entry.contains("label") ? json_to_text(entry.at("label")) : "";
      if (trim_view(label).empty()) label = std::to_string(index);
      out.push_back(option(group, label, entry.contains("current") ? entry.at("current") : Json(), group,
                           config::ValueSource::snapshot));
      ++index;
    }
  }
  return out;
}

extern const SourceUnit snapshot_source_unit{
    .type = config::ValueSource::snapshot,
    .name = "snapshot",
    .resolve = snapshot_source::resolve,
    .table_options = snapshot_source::table_options,
    .option_tables = snapshot_source::kOptionTables,
    .group = OptionGroup::system_tables,
};

}  // namespace cs::sources
