#pragma once
// BMP files: uncompressed bitmaps of 1, 4, 8, 16, 24 or 32 bits per pixel,
// bottom-up or top-down, with bit-field masks where the file has them.
#include "raster/image.h"

#include <cstdint>
#include <string>

namespace cs::raster {

// Throws RasterError for anything that is not a readable BMP, PictureTooLarge
// for more than max_pixels (before the pixels are read).
Image decode_bmp(const std::string& bytes, std::uint64_t max_pixels);

}  // namespace cs::raster
