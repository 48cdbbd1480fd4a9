#pragma once
// Which platform temperature entry feeds which of the collector's four
// temperatures.
#include "foundation/json.h"
#include "platform/os_counters.h"

#include <optional>

namespace cs::telemetry {

struct MachineTemperatures {
  double board = 0;
  double cpu = 0;
  std::optional<double> memory;  // absent until an entry matches
  double gpu = 0;
};

// Walks every chip and entry in order; the first rule that holds for an entry
// decides its target, and a later match overwrites an earlier one:
//   1 label or chip "Composite", chip "acpitz"            -> board
//   2 label or chip "Tctl", coretemp "Package id 0"       -> cpu
//   3 label or chip "spd5118"                             -> memory
//   4 label or chip "edge", coretemp "Core 0"             -> gpu
void apply_temperature_rules(const platform::TemperatureMap& temps, MachineTemperatures& out);

// The four temperatures as the tables show them. One never read is the whole
// number 0 (shown "0", not "0.0"). Memory without a reading of its own is the
// CPU's less memory_offset, and 0 while the CPU's is unknown too.
struct ShownTemperatures {
  Json board, cpu, memory, gpu;
};
ShownTemperatures shown_temperatures(const MachineTemperatures& t, int memory_offset);

}  // namespace cs::telemetry
