#include "raster/paste.h"

#include <cstring>
#include <stdexcept>

namespace cs::raster {
namespace {

Box bounds(const Image& img) { return {0, 0, img.width, img.height}; }

// Destination box of src placed at (x, y), clipped to dst.
Box placed(const Image& dst, const Image& src, int x, int y) {
  return intersect(bounds(dst), Box{x, y, x + src.width, y + src.height});
}

template <typename MaskAt>
Box blend_paste(Image& dst, const Image& src, int x, int y, MaskAt mask_at) {
  Box b = placed(dst, src, x, y);
  for (int dy = b.y0; dy < b.y1; ++dy) {
    const int sy = dy - y;
    std::uint8_t* d = dst.pixel(b.x0, dy);
    const std::uint8_t* s = src.pixel(b.x0 - x, sy);
    for (int dx = b.x0; dx < b.x1; ++dx, d += 4, s += 4) {
      const unsigned m = mask_at(dx - x, sy, s);
      if (m == 0) continue;
      if (m == 255) {
        std::memcpy(d, s, 4);
        continue;
      }
      const unsigned n = 255 - m;
      for (int c = 0; c < 4; ++c) d[c] = static_cast<std::uint8_t>(div255(d[c] * n + s[c] * m));
    }
  }
  return b;
}

}  // namespace

Image crop(const Image& src, Box box) {
  box = intersect(box, bounds(src));
  Image out(box.width(), box.height());
  for (int y = 0; y < out.height; ++y) {
    std::memcpy(out.pixel(0, y), src.pixel(box.x0, box.y0 + y), static_cast<std::size_t>(out.width) * 4);
  }
  return out;
}

void copy_region(Image& dst, const Image& src, Box box) {
  if (dst.width != src.width || dst.height != src.height) throw std::invalid_argument("copy_region: sizes differ");
  box = intersect(box, bounds(dst));
  for (int y = box.y0; y < box.y1; ++y) {
    std::memcpy(dst.pixel(box.x0, y), src.pixel(box.x0, y), static_cast<std::size_t>(box.width()) * 4);
  }
}

Box paste(Image& dst, const Image& src, int x, int y) {
  Box b = placed(dst, src, x, y);
  for (int dy = b.y0; dy < b.y1; ++dy) {
    std::memcpy(dst.pixel(b.x0, dy), src.pixel(b.x0 - x, dy - y), static_cast<std::size_t>(b.width()) * 4);
  }
  return b;
}

Box paste_masked(Image& dst, const Image& src, int x, int y, const Mask& mask) {
  if (mask.width != src.width || mask.height != src.height) throw std::invalid_argument("paste: mask size differs");
  return blend_paste(dst, src, x, y, [&](int sx, int sy, const std::uint8_t*) {
    return static_cast<unsigned>(mask.data[static_cast<std::size_t>(sy) * mask.width + sx]);
  });
}

Box paste_with_alpha(Image& dst, const Image& src, int x, int y) {
  return blend_paste(dst, src, x, y, [](int, int, const std::uint8_t* s) { return static_cast<unsigned>(s[3]); });
}

void apply_own_alpha(Image& img) {
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    std::uint8_t* p = &img.rgba[i];
    const unsigned a = p[3];
    if (a == 255) continue;
    for (int c = 0; c < 4; ++c) p[c] = static_cast<std::uint8_t>(div255(p[c] * a));
  }
}

Box trim_spans(const Image& src, std::vector<RowSpan>& spans) {
  const Box whole = bounds(src);
  Box box;
  std::size_t kept = 0;
  for (const RowSpan& s : spans) {
    const Box row = intersect(Box{s.x0, s.y, s.x1, s.y + 1}, whole);
    if (row.empty()) continue;
    const std::uint8_t* alpha = src.pixel(0, s.y) + 3;
    int first = row.x0, last = row.x1 - 1;
    while (first <= last && alpha[first * 4] == 0) ++first;
    while (last >= first && alpha[last * 4] == 0) --last;
    if (first > last) continue;
    spans[kept++] = RowSpan{s.y, first, last + 1};
    box = unite(box, Box{first, s.y, last + 1, s.y + 1});
  }
  spans.resize(kept);
  return box;
}

void clear_region(Image& img, Box box) {
  box = intersect(box, bounds(img));
  for (int y = box.y0; y < box.y1; ++y) {
    std::memset(img.pixel(box.x0, y), 0, static_cast<std::size_t>(box.width()) * 4);
  }
}

}  // namespace cs::raster
