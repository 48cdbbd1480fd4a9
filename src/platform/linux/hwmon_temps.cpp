#include "platform/os_counters.h"
#include "platform/kernel_readers.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace cs::platform {

namespace fs = std::filesystem;

namespace {

std::optional<double> read_millidegrees(const KernelFiles& files, const fs::path& path) {
  auto text = files.value(path);
  if (!text) return std::nullopt;
  try {
    return std::stod(*text) / 1000.0;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

TemperatureMap read_temperatures(const KernelFiles& files) {
  return read_temperatures(files, find_temperature_inputs(files.root()));
}

std::vector<std::string> find_temperature_inputs(const fs::path& root) {
  // Every "tempN" of every hwmon device, in the sorted order of their paths.
  std::set<std::string> bases;
  std::error_code ec;
  const fs::path hwmon = root / "sys/class/hwmon";
  for (fs::directory_iterator dev(hwmon, ec), end; !ec && dev != end; dev.increment(ec)) {
    if (dev->path().filename().string().rfind("hwmon", 0) != 0) continue;
    std::error_code ec2;
    for (fs::directory_iterator f(dev->path(), ec2), fend; !ec2 && f != fend; f.increment(ec2)) {
      const std::string name = f->path().filename().string();
      auto under = name.find('_');
      if (name.rfind("temp", 0) != 0 || under == std::string::npos) continue;
      bases.insert((dev->path() / name.substr(0, under)).string());
    }
  }
  return {bases.begin(), bases.end()};
}

TemperatureMap read_temperatures(const KernelFiles& files, const std::vector<std::string>& bases) {
  TemperatureMap temps;
  for (const std::string& base : bases) {
    auto current = read_millidegrees(files, base + "_input");
    if (!current) continue;
    const fs::path dir = fs::path(base).parent_path();
    auto chip = files.value(dir / "name");
    if (!chip) continue;
    TempEntry e;
    e.label = files.value(base + "_label").value_or("");
    e.current = *current;
    e.high = read_millidegrees(files, base + "_max");
    e.critical = read_millidegrees(files, base + "_crit");
    auto it = std::find_if(temps.begin(), temps.end(), [&](const auto& p) { return p.first == *chip; });
    if (it == temps.end()) {
      temps.emplace_back(*chip, std::vector<TempEntry>{});
      it = std::prev(temps.end());
    }
    it->second.push_back(std::move(e));
  }
  return temps;
}

}  // namespace cs::platform
