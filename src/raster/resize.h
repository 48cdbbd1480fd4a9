#pragma once
#include "raster/image.h"

namespace cs::raster {

// Lanczos (a = 3) resampling to width x height; straight alpha in, straight alpha out.
Image resize_lanczos(const Image& src, int width, int height);

}  // namespace cs::raster
