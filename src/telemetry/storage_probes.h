#pragma once
// NVMe drives and internal spinning disks: temperature as the kernel publishes
// it (NVMe hardware monitors, drivetemp) or else through the SMART tool,
// file-system usage through df.
#include "foundation/json.h"
#include "platform/child_process.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cs::telemetry {

// How the SMART tool is started: through sudo, or (in a service that can gain
// no privileges, such as the packaged one) directly, with the capabilities the
// service hands down to it.
enum class SmartToolStart { through_sudo, direct };

// Where the probes look: the root above /sys, and the resource directory
// holding bin/linux/smartctl.
struct StorageProbeEnv {
  std::filesystem::path root = "/";
  std::filesystem::path resource_dir;
  SmartToolStart smart_start = SmartToolStart::through_sudo;
  // Called after each drive, read or not (the collector counts it as progress).
  std::function<void()> after_each_drive = [] {};
  platform::RunLimits smartctl_limits{std::chrono::seconds(20), 1 << 20};  // sudo and the SMART tool
  platform::RunLimits df_limits{std::chrono::seconds(10), 1 << 20};        // each df call
};

// Absolute path of bin/linux/smartctl under the resource directory; throws
// "smartctl not found at <path>" when it does not exist.
std::filesystem::path get_smartctl_bin(const std::filesystem::path& resource_dir);

// {"usage percent", "total used", "total size"} of the file systems mounted
// from the device (and every device whose name extends it). The listing is
// used even when df reports an unreadable mount elsewhere.
Json get_disk_usage_percent(const std::string& dev, const platform::RunLimits& limits = StorageProbeEnv{}.df_limits);

// Storage entries {"device", "temperature", "used", "total used", "total size"}.
// A drive whose temperature the kernel publishes is not given to the SMART
// tool; the tool's rules (its failures, its patterns) hold for the others.
Json get_ssd_disk_temperature(const StorageProbeEnv& env);
Json get_hdd_disk_temperature(const StorageProbeEnv& env);

}  // namespace cs::telemetry
