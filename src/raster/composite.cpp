#include "raster/composite.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Whether the four pixels at p all have alpha 255.
inline bool opaque4(const std::uint8_t* p) {
  std::uint64_t a, b;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, p + 8, 8);
  return (a & b & 0xFF000000FF000000ull) == 0xFF000000FF000000ull;  // SSE2 machines are little-endian
}

// Four pixels of s composited over four opaque pixels of d: blend_over's
// opaque-destination rule, div255(sc sa + dc (255 - sa)), which gives sc where
// sa is 255 and leaves dc where it is 0; the alpha stays 255. Every sum fits 16 bits.
inline void blend4_over_opaque(std::uint8_t* d, const std::uint8_t* s) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(255), half = _mm_set1_epi16(128);
  const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  auto two = [&](__m128i sp, __m128i dp) {  // two pixels, 16 bits a channel
    __m128i sa = _mm_shufflelo_epi16(sp, _MM_SHUFFLE(3, 3, 3, 3));
    sa = _mm_shufflehi_epi16(sa, _MM_SHUFFLE(3, 3, 3, 3));
    __m128i v = _mm_add_epi16(_mm_mullo_epi16(sp, sa), _mm_mullo_epi16(dp, _mm_sub_epi16(full, sa)));
    v = _mm_add_epi16(v, half);
    return _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
  };
  const __m128i lo = two(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero));
  const __m128i hi = two(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero));
  const __m128i out = _mm_or_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(static_cast<int>(0xFF000000u)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
}
#endif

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
      if (col + 4 <= n) {
        if (transparent4(s)) {
          col += 4, d += 16, s += 16;
          continue;
        }
#if defined(__SSE2__)
        if (opaque4(d)) {
          blend4_over_opaque(d, s);
          col += 4, d += 16, s += 16;
          continue;
        }
#endif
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

void blend_colour_row(std::uint8_t* d, const std::uint8_t* coverage, int n, const std::uint8_t rgba[4]) {
  const unsigned ink_a = rgba[3];
  int x = 0;
#if defined(__SSE2__)
  // Four pixels at a time where all four are transparent: each becomes the
  // colour with its alpha, or stays as it is where that alpha is 0.
  const __m128i zero = _mm_setzero_si128();
  const __m128i colour = _mm_set1_epi32(static_cast<int>(rgba[0] | rgba[1] << 8 | rgba[2] << 16));
  const __m128i ink = _mm_set1_epi16(static_cast<short>(ink_a)), half = _mm_set1_epi16(128);
  for (; x + 4 <= n; x += 4, d += 16, coverage += 4) {
    std::uint32_t four;
    std::memcpy(&four, coverage, 4);
    if (four == 0) continue;
    if (!transparent4(d)) {
      for (int k = 0; k < 4; ++k) {
        if (coverage[k] != 0) blend_over(d + 4 * k, rgba[0], rgba[1], rgba[2], div255(coverage[k] * ink_a));
      }
      continue;
    }
    __m128i v = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero), ink), half);
    v = _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);  // div255, four alphas
    const __m128i alpha = _mm_unpacklo_epi16(v, zero);
    const __m128i keep = _mm_cmpeq_epi32(alpha, zero);
    const __m128i drawn = _mm_or_si128(colour, _mm_slli_epi32(alpha, 24));
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, drawn)));
  }
#endif
  for (; x < n; ++x, d += 4, ++coverage) {
    if (*coverage != 0) blend_over(d, rgba[0], rgba[1], rgba[2], div255(*coverage * ink_a));
  }
}

Box blend_colour(Image& dst, const Mask& mask, const std::uint8_t rgba[4]) {
  Box touched;
  if (mask.width != dst.width || mask.height != dst.height || rgba[3] == 0) return touched;
  for (int y = 0; y < dst.height; ++y) {
    const std::uint8_t* m = mask.data.data() + static_cast<std::size_t>(y) * mask.width;
    int first = 0, last = dst.width - 1;
    while (first <= last && m[first] == 0) ++first;
    while (last >= first && m[last] == 0) --last;
    if (first > last) continue;
    blend_colour_row(dst.pixel(first, y), m + first, last + 1 - first, rgba);
    touched = unite(touched, Box{first, y, last + 1, y + 1});
  }
  return touched;
}

}  // namespace cs::raster
