// A save of the custom panels as the editor sends it: JSON, data-URL pictures,
// records. Writes into a private data directory.
#include "config/panel_store.h"
#include "config/paths.h"
#include "foundation/json_reader.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {
const cs::config::Paths& paths() {
  static const cs::config::Paths p = [] {
    auto dir = std::filesystem::temp_directory_path() / ("panel_save_fuzz_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "img");
    return cs::config::make_paths(dir, dir);
  }();
  return p;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  std::filesystem::remove(paths().custom_panels_file);
  try {
    static const cs::platform::ErrorLog log;
    const cs::Outcome<cs::Json> request = cs::read_json(body, cs::kPanelsJson);
    if (!request) return 0;
    cs::config::save_custom_panels(paths(), cs::config::load_custom_panels(paths()), request.value(), 1700000000, log);
    cs::config::load_custom_panels(paths());
  } catch (const std::exception&) {
  }
  return 0;
}
