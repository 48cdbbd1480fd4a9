#pragma once
// GIF files: the first picture, placed on the file's logical screen.
#include "raster/image.h"

#include <cstdint>
#include <string>

namespace cs::raster {

// The first image of a GIF (87a or 89a) as RGBA on a canvas of the logical
// screen's size: transparent outside the image and where its graphic control
// names a transparent colour. Throws RasterError for anything unreadable,
// PictureTooLarge for more than max_pixels (before the pixels are read).
Image decode_gif(const std::string& bytes, std::uint64_t max_pixels);

}  // namespace cs::raster
