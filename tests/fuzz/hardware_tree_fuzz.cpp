// Answer lines of the hardware bridge: the tree reader, whose accepted trees
// must stay within its limits.
#include "telemetry/hardware_tree.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

std::size_t count(const std::vector<cs::telemetry::HardwareNode>& nodes, std::size_t depth, std::size_t max_depth) {
  if (depth > max_depth && !nodes.empty()) __builtin_trap();
  std::size_t n = nodes.size();
  for (const auto& node : nodes) n += count(node.sub, depth + 1, max_depth);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  cs::telemetry::HardwareTreeLimits limits;
  limits.max_nodes = 64;
  limits.max_depth = 4;
  cs::Outcome<cs::telemetry::HardwareTree> tree = cs::telemetry::read_hardware_tree(text, limits);
  if (tree && count(tree.value().hardware, 1, limits.max_depth) > limits.max_nodes) __builtin_trap();
  return 0;
}
