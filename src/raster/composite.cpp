#include "raster/composite.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace cs::raster {
namespace {

// Whether the four pixels at p all have alpha 0.
inline bool transparent4(const std::uint8_t* p) {
  std::uint64_t a, b;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, p + 8, 8);
  // The alpha bytes, wherever the byte order puts them.
  constexpr std::uint64_t kAlpha = std::endian::native == std::endian::little ? 0xFF000000FF000000ull : 0x000000FF000000FFull;
  return ((a | b) & kAlpha) == 0;
}

}  // namespace

Box alpha_bounds(const Image& img, Box within) {
  within = intersect(within, Box{0, 0, img.width, img.height});
  int x0 = within.x1, x1 = within.x0, y0 = within.y1, y1 = within.y0;
  for (int y = within.y0; y < within.y1; ++y) {
    const std::uint8_t* p = img.pixel(within.x0, y) + 3;
    int first = -1, last = -1;
    for (int x = within.x0; x < within.x1; ++x, p += 4) {
      if (*p) {
        if (first < 0) first = x;
        last = x;
      }
    }
    if (first < 0) continue;
    if (y0 > y) y0 = y;
    y1 = y + 1;
    if (first < x0) x0 = first;
    if (last + 1 > x1) x1 = last + 1;
  }
  Box b{x0, y0, x1, y1};
  return b.empty() ? Box{} : b;
}

Box alpha_composite(Image& dst, const Image& src, Box src_box, int x, int y) {
  src_box = intersect(src_box, Box{0, 0, src.width, src.height});
  // Destination rectangle, clipped, and the matching source origin.
  Box target = intersect(Box{x, y, x + src_box.width(), y + src_box.height()}, Box{0, 0, dst.width, dst.height});
  const int sx0 = src_box.x0 + (target.x0 - x);
  const int sy0 = src_box.y0 + (target.y0 - y);
  for (int row = 0; row < target.height(); ++row) {
    std::uint8_t* d = dst.pixel(target.x0, target.y0 + row);
    const std::uint8_t* s = src.pixel(sx0, sy0 + row);
    const int n = target.width();
    for (int col = 0; col < n;) {
      // Transparent stretches (the most of a ring or a needle's box) four pixels at a time.
      if (col + 4 <= n && transparent4(s)) {
        col += 4, d += 16, s += 16;
        continue;
      }
      blend_over(d, s[0], s[1], s[2], s[3]);
      ++col, d += 4, s += 4;
    }
  }
  return target;
}

Box alpha_composite_spans(Image& dst, const Image& src, const std::vector<RowSpan>& spans, Box src_box, int x, int y) {
  src_box = intersect(src_box, Box{0, 0, src.width, src.height});
  Box touched;
  auto first = std::lower_bound(spans.begin(), spans.end(), src_box.y0, [](const RowSpan& s, int y0) { return s.y < y0; });
  for (auto it = first; it != spans.end() && it->y < src_box.y1; ++it) {
    const Box row = intersect(Box{it->x0, it->y, it->x1, it->y + 1}, src_box);
    if (!row.empty()) touched = unite(touched, alpha_composite(dst, src, row, x + row.x0 - src_box.x0, y + row.y0 - src_box.y0));
  }
  return touched;
}

Box blend_colour(Image& dst, const Mask& mask, const std::uint8_t rgba[4]) {
  Box touched;
  if (mask.width != dst.width || mask.height != dst.height || rgba[3] == 0) return touched;
  for (int y = 0; y < dst.height; ++y) {
    const std::uint8_t* m = mask.data.data() + static_cast<std::size_t>(y) * mask.width;
    int first = -1, last = -1;
    for (int x = 0; x < dst.width; ++x) {
      if (m[x] == 0) continue;
      blend_over(dst.pixel(x, y), rgba[0], rgba[1], rgba[2], div255(static_cast<unsigned>(rgba[3]) * m[x]));
      if (first < 0) first = x;
      last = x;
    }
    if (first >= 0) touched = unite(touched, Box{first, y, last + 1, y + 1});
  }
  return touched;
}

}  // namespace cs::raster
