#pragma once
#include <filesystem>
#include <string>

namespace cs::config {

// The data directory and the resource directory, fixed once at start, and the
// files formed from the first.
struct Paths {
  std::filesystem::path data_dir;
  std::filesystem::path resource_dir;
  std::filesystem::path config_file;         // Deriziz3.json
  std::filesystem::path custom_panels_file;  // custom_panels.json
  std::filesystem::path picture_dir;         // img
};

// Paths for a given data and resource directory.
Paths make_paths(const std::filesystem::path& data_dir, const std::filesystem::path& resource_dir);

// Data directory: CONFIG_PATH when set and non-empty (created with its parents),
// otherwise the working directory at start.
std::filesystem::path get_config_path(const char* config_path_env, const std::filesystem::path& cwd);

}  // namespace cs::config
