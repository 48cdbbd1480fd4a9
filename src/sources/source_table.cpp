// The table of value sources. A new source is one file beside this one and
// one row here.
#include "sources/source_unit.h"

#include "elements/element_fields.h"
#include "foundation/console.h"

#include <algorithm>
#include <array>

namespace cs::sources {

extern const SourceUnit storage_source_unit;
extern const SourceUnit http_json_source_unit;
extern const SourceUnit machine_source_unit;
extern const SourceUnit hardware_monitor_source_unit;
extern const SourceUnit snapshot_source_unit;
extern const SourceUnit aida64_source_unit;
extern const SourceUnit sensor_chip_source_unit;
extern const SourceUnit home_assistant_source_unit;

namespace {

// In the catalogue's order: the date's options (machine) come first, as the
// only ones made from the clock; then the tables' options in this order; then
// Home Assistant's.
constexpr const SourceUnit* kSources[] = {
    &storage_source_unit,
    &http_json_source_unit,
    &machine_source_unit,
    &hardware_monitor_source_unit,
    &snapshot_source_unit,
    &aida64_source_unit,
    &sensor_chip_source_unit,
    &home_assistant_source_unit,
};

// One slot per stored source number, 0 (none) included.
constexpr std::size_t kSourceSlots = static_cast<std::size_t>(config::ValueSource::sensor_chip) + 1;

const char* failure_line(OptionGroup group) {
  switch (group) {
    case OptionGroup::flat_keys: return "插入信息错误：";
    case OptionGroup::system_tables: return "获取系统信息错误：";
    case OptionGroup::fixed: break;
  }
  return "";
}

void append(Json& to, const Json& from) {
  for (const Json& o : from) to.push_back(o);
}

}  // namespace

std::span<const SourceUnit* const> source_units() { return kSources; }

const SourceUnit* source_unit(const Json& type) {
  // Every element of every tick asks: one step from the stored number.
  static const std::array<const SourceUnit*, kSourceSlots> by_type = [] {
    std::array<const SourceUnit*, kSourceSlots> out{};
    for (const SourceUnit* unit : kSources) out[static_cast<std::size_t>(unit->type)] = unit;
    return out;
  }();
  return by_type[static_cast<std::size_t>(config::value_source(type))];
}

Value resolve_value(const Json& element, ResolveInputs& in) {
  const SourceUnit* unit = source_unit(elements::field(element, "type"));
  return unit ? unit->resolve(element, in) : Value("");
}

Json clock_options(const std::tm& local) {
  Json out = Json::array();
  for (const SourceUnit* unit : kSources) {
    if (unit->clock_options) append(out, unit->clock_options(local));
  }
  return out;
}

Json table_options(const CatalogueTables& in) {
  Json out = Json::array();
  const std::span<const SourceUnit* const> units = kSources;
  for (std::size_t i = 0; i < units.size();) {
    if (!units[i]->table_options) {
      ++i;
      continue;
    }
    const OptionGroup group = units[i]->group;
    if (group == OptionGroup::fixed) {
      append(out, units[i++]->table_options(in));
      continue;
    }
    // The group's options run on until a source of another group.
    try {
      for (; i < units.size() && (!units[i]->table_options || units[i]->group == group); ++i) {
        if (units[i]->table_options) append(out, units[i]->table_options(in));
      }
    } catch (const std::exception& e) {
      say(std::string(failure_line(group)) + e.what());
      while (i < units.size() && (!units[i]->table_options || units[i]->group == group)) ++i;
    }
  }
  return out;
}

std::vector<TableMember> option_tables() {
  std::vector<TableMember> out;
  for (const SourceUnit* unit : kSources) {
    for (TableMember m : unit->option_tables) {
      if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
    }
  }
  return out;
}

Json remote_options(const RemoteSettings& remote) {
  Json out = Json::array();
  for (const SourceUnit* unit : kSources) {
    if (unit->remote_options) append(out, unit->remote_options(remote));
  }
  return out;
}

Json sources_description() {
  Json out = Json::array();
  for (const SourceUnit* unit : kSources) {
    Json fields = Json::array();
    for (const elements::FieldSpec& f : unit->fields) fields.push_back(elements::field_description(f));
    out.push_back({{"type", static_cast<int>(unit->type)}, {"name", unit->name}, {"fields", std::move(fields)}});
  }
  return out;
}

}  // namespace cs::sources
