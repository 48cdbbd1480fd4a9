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

}  // namespace cs::platform
