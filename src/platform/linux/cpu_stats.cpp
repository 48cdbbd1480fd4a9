#include "platform/os_counters.h"
#include "platform/kernel_readers.h"
#include "platform/linux/counter_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace cs::platform {

namespace fs = std::filesystem;

CpuTimes read_cpu_times(const KernelFiles& files) {
  // Only the first line counts; the interrupt line below it holds hundreds of numbers.
  const std::string text = files.text(files.root() / "proc/stat");
  std::optional<CpuTimes> found;
  for_each_line(text, [&](std::string_view line) {
    if (found || !line.starts_with("cpu") || line.size() < 4 || (line[3] != ' ' && line[3] != '\t')) return;
    found.emplace();
    found->fields = leading_counters(line.substr(3));
  });
  if (!found) throw std::runtime_error("no cpu line in /proc/stat");
  if (found->fields.size() < 4) throw std::runtime_error("odd cpu line in /proc/stat");
  found->fields.resize(10, 0);
  return *std::move(found);
}

namespace {

std::optional<double> read_number(const KernelFiles& files, const fs::path& path) {
  const std::optional<std::string> text = files.value(path);
  if (!text) return std::nullopt;
  try {
    return std::stod(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::vector<fs::path> find_cpu_clock_folders(const fs::path& root) {
  // cpufreq policies first, then the cpufreq folder of each CPU.
  std::vector<fs::path> dirs;
  std::error_code ec;
  const fs::path policies = root / "sys/devices/system/cpu/cpufreq";
  for (fs::directory_iterator it(policies, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("policy", 0) == 0) dirs.push_back(it->path());
  }
  if (dirs.empty()) {
    const fs::path cpus = root / "sys/devices/system/cpu";
    for (fs::directory_iterator it(cpus, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() > 3 && name.rfind("cpu", 0) == 0 && std::isdigit(static_cast<unsigned char>(name[3])) &&
          fs::exists(it->path() / "cpufreq", ec)) {
        dirs.push_back(it->path() / "cpufreq");
      }
    }
  }
  return dirs;
}

CpuFreq read_cpu_freq(const KernelFiles& files) { return read_cpu_freq(files, find_cpu_clock_folders(files.root())); }

CpuFreq read_cpu_freq(const KernelFiles& files, const std::vector<fs::path>& dirs) {
  // The folders' clocks in kHz; without any, the "cpu MHz" lines of /proc/cpuinfo.
  double cur_sum = 0, max_sum = 0;
  int cur_n = 0, max_n = 0;
  for (const auto& d : dirs) {
    auto cur = read_number(files, d / "scaling_cur_freq");
    if (!cur) cur = read_number(files, d / "cpuinfo_cur_freq");
    if (!cur) continue;
    cur_sum += *cur / 1000.0;
    ++cur_n;
    auto mx = read_number(files, d / "cpuinfo_max_freq");
    if (!mx) mx = read_number(files, d / "scaling_max_freq");
    if (mx) {
      max_sum += *mx / 1000.0;
      ++max_n;
    }
  }
  if (cur_n > 0) return CpuFreq{cur_sum / cur_n, max_n > 0 ? max_sum / max_n : 0.0};

  const std::string text = files.text(files.root() / "proc/cpuinfo");
  for_each_line(text, [&](std::string_view line) {
    if (!line.starts_with("cpu MHz")) return;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    try {
      cur_sum += std::stod(std::string(line.substr(colon + 1)));
      ++cur_n;
    } catch (const std::exception&) {
    }
  });
  if (cur_n == 0) throw std::runtime_error("no CPU clock available");
  return CpuFreq{cur_sum / cur_n, 0.0};
}

}  // namespace cs::platform
