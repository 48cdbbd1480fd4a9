// Font files from the data directory's fonts (imported with panels): the
// metrics tables and FreeType drawing.
#include "playback/fonts.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("font_fuzz_" + std::to_string(getpid()) + ".ttf")).string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  cs::playback::FontCaches fonts;
  try {
    fonts.get_font_metrics(path);
    fonts.get_text_dimensions(path, "Ag 温度 42%", 24);
    // A one-frame glyph allowance instead of the display's: the same refusals
    // run, and a hostile outline costs each input far less to rasterise.
    const cs::raster::Box frame{0, 0, cs::raster::kFrameWidth, cs::raster::kFrameHeight};
    fonts.render_text(path, 24, "Ag 温度 42%", 0.25, 0.5, frame, cs::playback::kFramePixels);
  } catch (const std::exception&) {
  }
  return 0;
}
