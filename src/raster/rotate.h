#pragma once
#include "raster/image.h"

#include <utility>

namespace cs::raster {

// Rotates img clockwise on the screen by degrees about its centre with bicubic
// resampling (on premultiplied colour). The output is enlarged to hold the whole
// rotated picture; pixels that fall outside it are transparent. Whole quarter
// turns (90, 180, 270, -90, 450 ...) move pixels exactly, sides swapped.
Image rotate_bicubic(const Image& img, double degrees);

// The (width, height) rotate_bicubic gives a picture of width x height, known
// before any pixel is turned.
std::pair<int, int> rotated_size(int width, int height, double degrees);

}  // namespace cs::raster
