#pragma once
// NVMe drives and internal spinning disks: temperature through the SMART tool
// (run through sudo), file-system usage through df.
#include "foundation/json.h"

#include <filesystem>
#include <string>
#include <vector>

namespace cs {

// Where the probes look: the root above /sys, and the resource directory
// holding bin/linux/smartctl.
struct StorageProbeEnv {
  std::filesystem::path root = "/";
  std::filesystem::path resource_dir;
};

// Block devices of /sys/block named nvme<N>n<M>, in listing order.
std::vector<std::string> get_nvme_devices(const std::filesystem::path& root = "/");
// Block devices of /sys/block named sd<letters> that are rotational and not
// removable, in listing order.
std::vector<std::string> get_hdd_devices(const std::filesystem::path& root = "/");
// Absolute path of bin/linux/smartctl under the resource directory; throws
// "smartctl not found at <path>" when it does not exist.
std::filesystem::path get_smartctl_bin(const std::filesystem::path& resource_dir);

// {"usage percent", "total used", "total size"} of the file systems mounted
// from the device (and every device whose name extends it).
Json get_disk_usage_percent(const std::string& dev);

// Storage entries {"device", "temperature", "used", "total used", "total size"}.
Json get_ssd_disk_temperature(const StorageProbeEnv& env);
Json get_hdd_disk_temperature(const StorageProbeEnv& env);

}  // namespace cs
