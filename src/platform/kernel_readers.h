#pragma once
// Linux kernel files the collector reads beyond the general statistics:
// /proc/cpuinfo, the block devices of /sys/block, the DRM GPU busy
// percentage. Each takes the root above /proc and /sys ("/" on a running
// system). Platforms without them answer "nothing there".
#include "foundation/json.h"
#include "foundation/outcome.h"
#include "platform/kernel_files.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cs::platform {

// Whole content of a kernel file; the failure names the file.
Outcome<std::string> read_kernel_file(const std::filesystem::path& path);

// Values of every "model name" line of /proc/cpuinfo (after the first colon,
// trimmed), in file order; empty when there is none or it cannot be read.
std::vector<std::string> read_cpu_model_names(const std::filesystem::path& root = "/");

// Content of the first /sys/class/drm/card*/device/gpu_busy_percent, trimmed,
// as text; the number 0 when there is none or it cannot be read.
Json get_amd_gpu_usage(const KernelFiles& files = {});
// The same in two steps: which file that is (none when there is none), a fact
// of the machine that can be kept, and its content.
std::optional<std::filesystem::path> find_amd_gpu_busy_file(const std::filesystem::path& root = "/");
Json get_amd_gpu_usage(const KernelFiles& files, const std::optional<std::filesystem::path>& busy_file);

// Block devices of /sys/block named nvme<N>n<M>, in listing order.
std::vector<std::string> get_nvme_devices(const std::filesystem::path& root = "/");
// Block devices of /sys/block named sd<letters> that are rotational and not
// removable, in listing order.
std::vector<std::string> get_hdd_devices(const std::filesystem::path& root = "/");
// The temperature of a block device's drive, whole °C, as the kernel publishes
// it without any privilege: the hardware monitor of an NVMe controller, or of
// a SATA disk when the drivetemp module is loaded (temp1_input under the
// device's hwmon). None when the kernel publishes none.
std::optional<long long> read_drive_temperature(const std::string& dev, const std::filesystem::path& root = "/");

}  // namespace cs::platform
