#include "platform/os_counters.h"
#include "platform/kernel_readers.h"
#include "platform/linux/counter_text.h"

#include <cmath>
#include <stdexcept>
#include <unordered_map>

namespace cs::platform {

Json read_virtual_memory(const KernelFiles& files) {
  std::unordered_map<std::string, std::int64_t> kb;
  const std::string text = files.text(files.root() / "proc/meminfo");
  for_each_line(text, [&](std::string_view line) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::vector<std::uint64_t> value = leading_counters(line.substr(colon + 1));
    if (!value.empty()) kb[std::string(line.substr(0, colon))] = static_cast<std::int64_t>(value.front()) * 1024;
  });
  auto get = [&](const char* key) -> std::int64_t {
    auto it = kb.find(key);
    return it == kb.end() ? 0 : it->second;
  };
  if (!kb.count("MemTotal") || !kb.count("MemFree")) throw std::runtime_error("odd /proc/meminfo");
  const std::int64_t total = get("MemTotal");
  const std::int64_t free = get("MemFree");
  const std::int64_t buffers = get("Buffers");
  const std::int64_t cached = get("Cached") + get("SReclaimable");
  const std::int64_t shared = get("Shmem");
  std::int64_t used = total - free - cached - buffers;
  if (used < 0) used = total - free;
  std::int64_t available;
  if (kb.count("MemAvailable")) {
    available = get("MemAvailable");
  } else {
    // Old kernels: what could be had without swapping.
    available = free + get("Active(file)") + get("Inactive(file)") + get("SReclaimable");
  }
  if (available > total) available = free;
  double percent = total > 0 ? static_cast<double>(total - available) / static_cast<double>(total) * 100.0 : 0.0;
  percent = std::round(percent * 10.0) / 10.0;

  Json mem = Json::object();
  mem["total"] = total;
  mem["available"] = available;
  mem["percent"] = percent;
  mem["used"] = used;
  mem["free"] = free;
  mem["active"] = get("Active");
  mem["inactive"] = get("Inactive");
  mem["buffers"] = buffers;
  mem["cached"] = cached;
  mem["shared"] = shared;
  mem["slab"] = get("Slab");
  return mem;
}

}  // namespace cs::platform
