// Panel archives as uploaded: unpacked under the import limits into a private
// data directory.
#include "config/panel_store.h"
#include "config/paths.h"
#include "web/panel_archive.h"
#include "web/web_app.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("zip_import_fuzz_" + std::to_string(getpid()));
  const std::filesystem::path dir = root / "data";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(dir / "img");
  const cs::config::Paths paths = cs::config::make_paths(dir, dir);
  cs::web::ArchiveLimits limits;
  limits.max_inflated_bytes = 4u << 20;
  try {
    cs::web::import_panel_archive(paths, std::string(reinterpret_cast<const char*>(data), size), limits, 1700000000,
                                  [&paths] { return cs::config::load_custom_panels(paths); });
  } catch (const std::exception&) {
  }
  // Nothing may land outside the data directory.
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (entry.path().filename() != "data") __builtin_trap();
  }
  return 0;
}
