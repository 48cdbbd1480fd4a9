#include "raster/bmp_decode.h"

#include "raster/decode.h"
#include "raster/dib.h"

namespace cs::raster {

Image decode_bmp(const std::string& bytes, std::uint64_t max_pixels) {
  // File header: "BM", file size, two reserved words, offset of the pixels.
  if (bytes.size() < 14 || bytes[0] != 'B' || bytes[1] != 'M') throw RasterError("not a BMP file");
  const DibLayout layout = read_dib_header(bytes, 14, false);
  if (static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height) > max_pixels) {
    throw PictureTooLarge("BMP picture of " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                          " pixels is larger than " + std::to_string(max_pixels));
  }
  Image img = read_dib_pixels(bytes, layout, read_u32le(bytes, 10));
  // 32 bits without masks: the fourth byte is unused, the picture opaque.
  if (layout.bits == 32 && !layout.bitfields) {
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
  }
  return img;
}

}  // namespace cs::raster
