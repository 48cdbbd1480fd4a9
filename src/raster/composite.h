#pragma once
// Straight-alpha source-over compositing and the visible bounds of a layer.
#include "raster/box.h"
#include "raster/image.h"

#include <cstdint>
#include <vector>

namespace cs::raster {

// One pixel of colour (r, g, b) with alpha sa composited over d (straight alpha).
inline void blend_over(std::uint8_t* d, unsigned r, unsigned g, unsigned b, unsigned sa) {
  if (sa == 0) return;
  const unsigned da = d[3];
  if (sa == 255 || da == 0) {
    d[0] = static_cast<std::uint8_t>(r);
    d[1] = static_cast<std::uint8_t>(g);
    d[2] = static_cast<std::uint8_t>(b);
    d[3] = static_cast<std::uint8_t>(sa);
    return;
  }
  if (da == 255) {
    d[0] = static_cast<std::uint8_t>(div255(r * sa + d[0] * (255 - sa)));
    d[1] = static_cast<std::uint8_t>(div255(g * sa + d[1] * (255 - sa)));
    d[2] = static_cast<std::uint8_t>(div255(b * sa + d[2] * (255 - sa)));
    return;
  }
  const unsigned rest = da * (255 - sa);  // destination weight, scale 255^2
  const unsigned num = sa * 255 + rest;   // output alpha, scale 255^2
  d[0] = static_cast<std::uint8_t>((r * sa * 255 + d[0] * rest + num / 2) / num);
  d[1] = static_cast<std::uint8_t>((g * sa * 255 + d[1] * rest + num / 2) / num);
  d[2] = static_cast<std::uint8_t>((b * sa * 255 + d[2] * rest + num / 2) / num);
  d[3] = static_cast<std::uint8_t>(div255(num));
}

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

// alpha_composite of only the pixels of src on spans (rows of src, top to
// bottom), within src_box. Returns the smallest destination box touched.
Box alpha_composite_spans(Image& dst, const Image& src, const std::vector<RowSpan>& spans, Box src_box, int x, int y);

// Composites the colour rgba over dst through mask (dst's size): each pixel
// with alpha rgba[3] * mask / 255. Returns the smallest box holding the pixels touched.
Box blend_colour(Image& dst, const Mask& mask, const std::uint8_t rgba[4]);

// The same over n pixels of a row: each RGBA pixel of d gets the colour
// composited with alpha rgba[3] * coverage / 255, its coverage byte.
void blend_colour_row(std::uint8_t* d, const std::uint8_t* coverage, int n, const std::uint8_t rgba[4]);

}  // namespace cs::raster
