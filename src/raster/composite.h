#pragma once
// Straight-alpha source-over compositing and the visible bounds of a layer.
#include "raster/box.h"
#include "raster/image.h"

namespace cs {

// Smallest box, within `within`, holding every pixel of img with non-zero alpha;
// empty when there is none.
Box alpha_bounds(const Image& img, Box within);
inline Box alpha_bounds(const Image& img) { return alpha_bounds(img, Box{0, 0, img.width, img.height}); }

// Composites the pixels of src_box of src over dst with the box's top-left
// corner at (x, y); clipped to dst. Straight alpha:
//   out_a = sa + da (255 - sa) / 255, out_c = (sc sa + dc da (255 - sa) / 255) / out_a.
// Returns the destination box touched.
Box alpha_composite(Image& dst, const Image& src, Box src_box, int x, int y);
inline Box alpha_composite(Image& dst, const Image& src, int x, int y) {
  return alpha_composite(dst, src, Box{0, 0, src.width, src.height}, x, y);
}

}  // namespace cs
