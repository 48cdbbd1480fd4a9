#include "platform/kernel_readers.h"
#include "platform/os_counters.h"

#include "foundation/file_read.h"
#include "foundation/text_trim.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace cs::platform {

namespace fs = std::filesystem;

namespace {

// Larger than any kernel listing the collector reads (/proc/cpuinfo of a large machine).
constexpr std::size_t kMaxKernelFileBytes = 4u << 20;

}  // namespace

std::string read_kernel_file(const fs::path& path) {
  Outcome<std::string> text = read_file(path, kMaxKernelFileBytes);
  if (!text) throw std::runtime_error("cannot read " + path.string());
  return std::move(text.value());
}

// Without the exception: sysfs files that refuse a read (the speed of a
// loopback or a down link) are met every cycle.
std::optional<std::string> read_kernel_value(const fs::path& path) {
  Outcome<std::string> text = read_file(path, kMaxKernelFileBytes);
  if (!text) return std::nullopt;
  std::string& value = text.value();
  auto end = value.find_last_not_of(" \t\r\n");
  value.erase(end == std::string::npos ? 0 : end + 1);
  return std::move(value);
}

long long count_processes(const fs::path& root) {
  long long count = 0;
  for (const auto& entry : fs::directory_iterator(root / "proc")) {
    const std::string name = entry.path().filename().string();
    bool digits = !name.empty();
    for (char c : name) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits) ++count;
  }
  return count;
}

std::vector<std::string> read_cpu_model_names(const fs::path& root) {
  std::vector<std::string> names;
  std::string text;
  try {
    text = read_kernel_file(root / "proc/cpuinfo");
  } catch (const std::exception&) {
    return names;
  }
  std::istringstream in(text);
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

}  // namespace cs::platform
