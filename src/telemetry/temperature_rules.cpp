#include "telemetry/temperature_rules.h"

namespace cs::telemetry {

void apply_temperature_rules(const platform::TemperatureMap& temps, MachineTemperatures& out) {
  for (const auto& [chip, entries] : temps) {
    for (const platform::TempEntry& e : entries) {
      const std::string& label = e.label;
      if (label == "Composite" || chip == "Composite" || chip == "acpitz") {
        out.board = e.current;
      } else if (label == "Tctl" || chip == "Tctl" || (chip == "coretemp" && label == "Package id 0")) {
        out.cpu = e.current;
      } else if (label == "spd5118" || chip == "spd5118") {
        out.memory = e.current;
      } else if (label == "edge" || chip == "edge" || (chip == "coretemp" && label == "Core 0")) {
        out.gpu = e.current;
      }
    }
  }
}

namespace {

Json shown(double t) { return t == 0 ? Json(0) : Json(t); }

}  // namespace

ShownTemperatures shown_temperatures(const MachineTemperatures& t, int memory_offset) {
  double memory = t.memory.value_or(0.0);
  if (memory == 0 && t.cpu != 0) memory = t.cpu - memory_offset;
  return {shown(t.board), shown(t.cpu), shown(memory), shown(t.gpu)};
}

}  // namespace cs::telemetry
