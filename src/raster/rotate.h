#pragma once
#include "raster/image.h"

namespace cs {

// Rotates img clockwise on the screen by degrees about its centre with bicubic
// resampling (on premultiplied colour). The output is enlarged to hold the whole
// rotated picture; pixels that fall outside it are transparent.
Image rotate_bicubic(const Image& img, double degrees);

}  // namespace cs
