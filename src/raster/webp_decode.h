#pragma once
// WebP files: still pictures, lossy or lossless, with or without alpha.
#include "raster/image.h"

#include <cstdint>
#include <string>

namespace cs::raster {

// Throws RasterError for anything unreadable (animations included),
// PictureTooLarge for more than max_pixels (before the pixels are read).
Image decode_webp(const std::string& bytes, std::uint64_t max_pixels);

}  // namespace cs::raster
