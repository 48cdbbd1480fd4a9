#pragma once
#include <filesystem>
#include <string>

namespace cs::config {

// The data directory (dangqianmulu) and the resource directory (dabaomulu),
// fixed once at start, and the files formed from the first.
struct Paths {
  std::filesystem::path dangqianmulu;        // data directory
  std::filesystem::path dabaomulu;           // resource directory
  std::filesystem::path CONFIG_FILE;         // Deriziz3.json
  std::filesystem::path CUSTOM_PANELS_FILE;  // custom_panels.json
  std::filesystem::path IMG_DIR;             // img
};

// Paths for a given data and resource directory.
Paths make_paths(const std::filesystem::path& data_dir, const std::filesystem::path& resource_dir);

// Data directory: CONFIG_PATH when set and non-empty (created with its parents),
// otherwise the working directory at start.
std::filesystem::path get_config_path(const char* config_path_env, const std::filesystem::path& cwd);

}  // namespace cs::config
