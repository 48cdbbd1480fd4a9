#include "telemetry/machine_info.h"

#include "telemetry/os_stats.h"

#include <algorithm>
#include <sstream>
#include <system_error>
#include <vector>

namespace cs {

namespace fs = std::filesystem;

std::string trim_blanks(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

namespace {

std::vector<std::string> model_names(const fs::path& root) {
  std::vector<std::string> names;
  std::istringstream in(read_kernel_file(root / "proc/cpuinfo"));
  std::string line;
  while (std::getline(in, line)) {
    line = trim_blanks(line);
    if (line.rfind("model name", 0) != 0) continue;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    names.push_back(trim_blanks(line.substr(colon + 1)));
  }
  return names;
}

}  // namespace

std::optional<std::string> cpu_model_name(const fs::path& root) {
  try {
    auto names = model_names(root);
    if (!names.empty()) return names.front();
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

bool cpuinfo(const fs::path& root) {
  try {
    auto names = model_names(root);
    return std::find(names.begin(), names.end(), kIntelGpuTopCpu) != names.end();
  } catch (const std::exception&) {
    return false;
  }
}

Json get_amd_gpu_usage(const fs::path& root) {
  std::vector<fs::path> matches;
  std::error_code ec;
  for (fs::directory_iterator it(root / "sys/class/drm", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("card", 0) != 0) continue;
    fs::path busy = it->path() / "device/gpu_busy_percent";
    std::error_code ec2;
    if (fs::exists(busy, ec2)) matches.push_back(busy);
  }
  if (matches.empty()) return 0;
  std::sort(matches.begin(), matches.end());
  try {
    return trim_blanks(read_kernel_file(matches.front()));
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace cs
