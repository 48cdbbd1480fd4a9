// Picture files (PNG, JPEG, GIF, BMP, WebP) as uploaded or imported, up to the
// size an element picture may have.
#include "raster/decode.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    cs::raster::Image img = cs::raster::decode_image(std::string(reinterpret_cast<const char*>(data), size), 2 * 960 * 376);
    if (img.rgba.size() != static_cast<std::size_t>(img.width) * img.height * 4) __builtin_trap();
  } catch (const cs::raster::RasterError&) {
  }
  return 0;
}
