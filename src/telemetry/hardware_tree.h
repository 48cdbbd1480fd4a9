#pragma once
// Reads one answer line of the hardware bridge (casescreen-hwbridge.exe) to
// "tree": {"hardware":[node...], "error":"..."} where node is
// {"group","name","identifier","sensors":[{"type","name","value"}],"sub":[node...]}
// and value is a number or null. The line comes from another process that
// hosts a driver, so its size, nesting and counts are limited before use.
#include "foundation/outcome.h"
#include "telemetry/hardware_nodes.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cs::telemetry {

struct HardwareTreeLimits {
  std::size_t max_bytes = 4u << 20;
  std::size_t max_depth = 8;  // hardware, its sub-hardware, and so on
  std::size_t max_nodes = 4096;
  std::size_t max_sensors = 65536;
};

struct HardwareTree {
  std::vector<HardwareNode> hardware;  // in the library's order
  // Why the bridge stopped reading part-way; the hardware before it is kept.
  // Empty when the whole tree was read.
  std::string error;
};

// The tree, or why the line is not one: bad JSON, a limit passed, a member of
// the wrong type, or the bridge's own error answer.
Outcome<HardwareTree> read_hardware_tree(std::string_view line, const HardwareTreeLimits& limits = {});

}  // namespace cs::telemetry
