#include "telemetry/machine_info.h"

#include "platform/kernel_readers.h"

#include <algorithm>
#include <vector>

namespace cs::telemetry {

std::optional<std::string> cpu_model_name(const std::filesystem::path& root) {
  auto names = platform::read_cpu_model_names(root);
  if (names.empty()) return std::nullopt;
  return names.front();
}

bool cpuinfo(const std::filesystem::path& root) {
  auto names = platform::read_cpu_model_names(root);
  return std::find(names.begin(), names.end(), kIntelGpuTopCpu) != names.end();
}

}  // namespace cs::telemetry
