#include "raster/webp_decode.h"

#include "raster/decode.h"

#include <webp/decode.h>

namespace cs::raster {

Image decode_webp(const std::string& bytes, std::uint64_t max_pixels) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) {
    throw RasterError("WebP picture cannot be read: damaged header");
  }
  if (features.has_animation) throw RasterError("WebP picture cannot be read: animations are not shown");
  if (features.width <= 0 || features.height <= 0) throw RasterError("WebP picture has no pixels");
  if (static_cast<std::uint64_t>(features.width) * static_cast<std::uint64_t>(features.height) > max_pixels) {
    throw PictureTooLarge("WebP picture of " + std::to_string(features.width) + " x " +
                          std::to_string(features.height) + " pixels is larger than " + std::to_string(max_pixels));
  }
  Image img(features.width, features.height);
  if (WebPDecodeRGBAInto(data, bytes.size(), img.rgba.data(), img.rgba.size(), features.width * 4) == nullptr) {
    throw RasterError("WebP picture cannot be read: damaged data");
  }
  return img;
}

}  // namespace cs::raster
