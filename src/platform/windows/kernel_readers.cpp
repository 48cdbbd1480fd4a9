// Windows has none of the Linux kernel files: every reader answers "nothing there".
#include "platform/kernel_files.h"
#include "platform/kernel_readers.h"

#include <stdexcept>

namespace cs::platform {

KernelFiles::KernelFiles(std::filesystem::path root) : root_(std::move(root)) {}

KernelFiles::~KernelFiles() = default;

Outcome<std::string> KernelFiles::read(const std::filesystem::path& path) const {
  return Outcome<std::string>::failure("cannot read " + path.string());
}

std::string KernelFiles::text(const std::filesystem::path& path) const {
  throw std::runtime_error("cannot read " + path.string());
}

std::optional<std::string> KernelFiles::value(const std::filesystem::path&) const { return std::nullopt; }

Outcome<std::string> read_kernel_file(const std::filesystem::path& path) {
  return Outcome<std::string>::failure("cannot read " + path.string());
}

std::vector<std::string> read_cpu_model_names(const std::filesystem::path&) { return {}; }

Json get_amd_gpu_usage(const KernelFiles&) { return 0; }

std::optional<std::filesystem::path> find_amd_gpu_busy_file(const std::filesystem::path&) { return std::nullopt; }

Json get_amd_gpu_usage(const KernelFiles&, const std::optional<std::filesystem::path>&) { return 0; }

std::vector<std::string> get_nvme_devices(const std::filesystem::path&) { return {}; }

std::vector<std::string> get_hdd_devices(const std::filesystem::path&) { return {}; }

std::optional<long long> read_drive_temperature(const std::string&, const std::filesystem::path&) { return std::nullopt; }

}  // namespace cs::platform
