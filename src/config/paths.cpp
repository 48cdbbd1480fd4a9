#include "config/paths.h"

#include <system_error>

namespace cs::config {

namespace fs = std::filesystem;

Paths make_paths(const fs::path& data_dir, const fs::path& resource_dir) {
  Paths p;
  p.data_dir = data_dir;
  p.resource_dir = resource_dir;
  p.config_file = data_dir / "Deriziz3.json";
  p.custom_panels_file = data_dir / "custom_panels.json";
  p.picture_dir = data_dir / "img";
  return p;
}

fs::path get_config_path(const char* config_path_env, const fs::path& cwd) {
  if (config_path_env != nullptr && *config_path_env != '\0') {
    fs::path dir = fs::absolute(config_path_env);
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
  }
  return cwd;
}

}  // namespace cs::config
