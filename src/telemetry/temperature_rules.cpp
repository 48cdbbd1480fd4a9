#include "telemetry/temperature_rules.h"

namespace cs {

void apply_temperature_rules(const TemperatureMap& temps, MachineTemperatures& out) {
  for (const auto& [chip, entries] : temps) {
    for (const TempEntry& e : entries) {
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

}  // namespace cs
