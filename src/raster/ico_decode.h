#pragma once
// Icon files (.ico): the largest picture of the file, as RGBA. Entries may be
// PNG or device-independent bitmaps of 32 (with alpha), 24, 8, 4 or 1 bits per
// pixel with the transparency mask below them.
#include "raster/image.h"

#include <string>

namespace cs::raster {

// Throws RasterError for anything that is not a readable icon.
Image decode_ico(const std::string& bytes);

}  // namespace cs::raster
