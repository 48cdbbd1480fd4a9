// Windows has none of the Linux kernel files: every reader answers "nothing there".
#include "platform/kernel_readers.h"

#include <stdexcept>

namespace cs::platform {

std::string read_kernel_file(const std::filesystem::path& path) {
  throw std::runtime_error("cannot read " + path.string());
}

std::vector<std::string> read_cpu_model_names(const std::filesystem::path&) { return {}; }

Json get_amd_gpu_usage(const std::filesystem::path&) { return 0; }

std::vector<std::string> get_nvme_devices(const std::filesystem::path&) { return {}; }

std::vector<std::string> get_hdd_devices(const std::filesystem::path&) { return {}; }

}  // namespace cs::platform
