#pragma once
// PNG encoding of frames for the web admin.
#include "raster/image.h"

#include <string>

namespace cs::raster {

// The picture as an 8-bit RGB PNG, alpha dropped: the colours the screen shows,
// since the screen ignores the alpha channel too.
std::string encode_png_rgb(const Image& image);

}  // namespace cs::raster
