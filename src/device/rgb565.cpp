#include "device/rgb565.h"

#include <stdexcept>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cs::device {

void encode_rgb565(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Eight pixels at a time: each 32-bit lane becomes its 16-bit value, then the
  // lanes are narrowed (sign-extended first, so the saturating pack keeps them).
  const __m128i red = _mm_set1_epi32(0xF8), green = _mm_set1_epi32(0xFC00), blue = _mm_set1_epi32(0xF80000);
  auto lanes = [&](__m128i p) {
    const __m128i v = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(p, red), 8),
                                                _mm_srli_epi32(_mm_and_si128(p, green), 5)),
                                   _mm_srli_epi32(_mm_and_si128(p, blue), 19));
    return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
  };
  for (; i + 8 <= pixels; i += 8, src += 32, dst += 16) {
    const __m128i lo = lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
    const __m128i hi = lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packs_epi32(lo, hi));
  }
#endif
  for (; i < pixels; ++i, src += 4, dst += 2) {
    const unsigned value = (src[0] & 0xF8u) << 8 | (src[1] & 0xFCu) << 3 | src[2] >> 3;
    dst[0] = static_cast<std::uint8_t>(value);
    dst[1] = static_cast<std::uint8_t>(value >> 8);
  }
}

void check_frame_size(const raster::Image& image) {
  constexpr std::size_t pixels = static_cast<std::size_t>(raster::kFrameWidth) * raster::kFrameHeight;
  if (image.width != raster::kFrameWidth || image.height != raster::kFrameHeight || image.rgba.size() != pixels * 4) {
    throw std::invalid_argument("frame must be " + std::to_string(raster::kFrameWidth) + "x" + std::to_string(raster::kFrameHeight) +
                                " RGBA, got " + std::to_string(image.width) + "x" + std::to_string(image.height));
  }
}

void convert_image_to_rgb565(const raster::Image& image, Bytes& out) {
  check_frame_size(image);
  constexpr std::size_t pixels = static_cast<std::size_t>(raster::kFrameWidth) * raster::kFrameHeight;
  out.resize(kFrameBytes);
  encode_rgb565(image.rgba.data(), out.data(), pixels);
}

Bytes convert_image_to_rgb565(const raster::Image& image) {
  Bytes out;
  convert_image_to_rgb565(image, out);
  return out;
}

}  // namespace cs::device
