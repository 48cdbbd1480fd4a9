#include "platform/kernel_readers.h"

#include "foundation/console.h"
#include "foundation/text_trim.h"

#include <regex>
#include <system_error>

namespace cs::platform {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> block_devices(const fs::path& root) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(root / "sys/block", ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

}  // namespace

std::vector<std::string> get_nvme_devices(const fs::path& root) {
  static const std::regex pattern("^nvme[0-9]+n[0-9]+$");
  std::vector<std::string> out;
  for (const auto& name : block_devices(root)) {
    if (std::regex_match(name, pattern)) out.push_back(name);
  }
  return out;
}

std::vector<std::string> get_hdd_devices(const fs::path& root) {
  static const std::regex pattern("^sd[a-z]+$");
  std::vector<std::string> out;
  for (const auto& name : block_devices(root)) {
    if (!std::regex_match(name, pattern)) continue;
    const fs::path dir = root / "sys/block" / name;
    const Outcome<std::string> rotational = read_kernel_file(dir / "queue/rotational");
    const Outcome<std::string> removable = rotational ? read_kernel_file(dir / "removable") : rotational;
    if (!removable) {
      say("无法读取设备 " + name + " 的属性：" + removable.error());
      continue;
    }
    if (trim_blanks(rotational.value()) == "1" && trim_blanks(removable.value()) == "0") out.push_back(name);
  }
  return out;
}

std::optional<long long> read_drive_temperature(const std::string& dev, const fs::path& root) {
  // An NVMe controller holds its monitor directly (device/hwmonN), a SCSI
  // disk's drivetemp sits one folder down (device/hwmon/hwmonN).
  const fs::path device = root / "sys/block" / dev / "device";
  for (const fs::path& parent : {device, device / "hwmon"}) {
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string().rfind("hwmon", 0) != 0) continue;
      const Outcome<std::string> reading = read_kernel_file(it->path() / "temp1_input");
      if (!reading) continue;
      const std::optional<std::string> text = trim_blanks(reading.value());
      try {
        std::size_t used = 0;
        const long long millidegrees = std::stoll(*text, &used);
        if (used != text->size()) continue;
        // Whole degrees, rounded half away from zero.
        return (millidegrees + (millidegrees >= 0 ? 500 : -500)) / 1000;
      } catch (const std::exception&) {
        continue;  // not a number: as if there were none
      }
    }
  }
  return std::nullopt;
}

}  // namespace cs::platform
