#include "device/rgb565.h"

#include <stdexcept>
#include <string>

namespace cs::device {

void encode_rgb565(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, src += 4, dst += 2) {
    const unsigned value = (src[0] & 0xF8u) << 8 | (src[1] & 0xFCu) << 3 | src[2] >> 3;
    dst[0] = static_cast<std::uint8_t>(value);
    dst[1] = static_cast<std::uint8_t>(value >> 8);
  }
}

void check_frame_size(const raster::Image& image) {
  constexpr std::size_t pixels = static_cast<std::size_t>(raster::kFrameWidth) * raster::kFrameHeight;
  if (image.width != raster::kFrameWidth || image.height != raster::kFrameHeight || image.rgba.size() != pixels * 4) {
    throw std::invalid_argument("frame must be " + std::to_string(raster::kFrameWidth) + "x" + std::to_string(raster::kFrameHeight) +
                                " RGBA, got " + std::to_string(image.width) + "x" + std::to_string(image.height));
  }
}

void convert_image_to_rgb565(const raster::Image& image, Bytes& out) {
  check_frame_size(image);
  constexpr std::size_t pixels = static_cast<std::size_t>(raster::kFrameWidth) * raster::kFrameHeight;
  out.resize(kFrameBytes);
  encode_rgb565(image.rgba.data(), out.data(), pixels);
}

Bytes convert_image_to_rgb565(const raster::Image& image) {
  Bytes out;
  convert_image_to_rgb565(image, out);
  return out;
}

}  // namespace cs::device
