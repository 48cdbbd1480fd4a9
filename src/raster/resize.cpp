#include "raster/resize.h"

#include <numbers>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace cs::raster {
namespace {

constexpr double kLanczosA = 3.0;

double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double lanczos(double x) {
  if (x <= -kLanczosA || x >= kLanczosA) return 0.0;
  return sinc(x) * sinc(x / kLanczosA);
}

// For each output position, the first input index and the normalised weights of
// the inputs it reads. Widened support when shrinking, so every input counts.
struct Kernel {
  int taps = 0;
  std::vector<int> first;
  std::vector<float> weights;  // out_size * taps
};

Kernel make_kernel(int in_size, int out_size) {
  Kernel k;
  double scale = static_cast<double>(in_size) / out_size;
  double filter_scale = std::max(scale, 1.0);
  double support = kLanczosA * filter_scale;
  k.taps = static_cast<int>(std::ceil(support)) * 2 + 1;
  k.first.resize(out_size);
  k.weights.assign(static_cast<std::size_t>(out_size) * k.taps, 0.0f);
  std::vector<double> w(k.taps);
  for (int o = 0; o < out_size; ++o) {
    double centre = (o + 0.5) * scale;
    int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
    int hi = std::min(in_size, static_cast<int>(std::ceil(centre + support)));
    if (hi - lo > k.taps) hi = lo + k.taps;
    double total = 0.0;
    for (int i = lo; i < hi; ++i) {
      w[i - lo] = lanczos((i + 0.5 - centre) / filter_scale);
      total += w[i - lo];
    }
    k.first[o] = lo;
    float* dst = &k.weights[static_cast<std::size_t>(o) * k.taps];
    for (int i = lo; i < hi; ++i) dst[i - lo] = static_cast<float>(total != 0.0 ? w[i - lo] / total : 0.0);
  }
  return k;
}

std::uint8_t clamp_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v + 0.5f);
}

}  // namespace

Image resize_lanczos(const Image& src, int width, int height) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("resize to an empty size");
  if (src.empty()) throw std::invalid_argument("resize of an empty picture");
  const int sw = src.width;
  const int sh = src.height;

  // Horizontal pass: sh rows of width pixels, each source row first turned into
  // premultiplied floats (so transparent pixels lend no colour to their
  // neighbours), one row at a time.
  Kernel kx = make_kernel(sw, width);
  std::vector<float> mid(static_cast<std::size_t>(width) * sh * 4);
  std::vector<float> pre(static_cast<std::size_t>(sw) * 4);
  for (int y = 0; y < sh; ++y) {
    const std::uint8_t* p = src.pixel(0, y);
    for (std::size_t i = 0; i < static_cast<std::size_t>(sw); ++i, p += 4) {
      const float a = p[3] / 255.0f;
      pre[i * 4 + 0] = p[0] * a;
      pre[i * 4 + 1] = p[1] * a;
      pre[i * 4 + 2] = p[2] * a;
      pre[i * 4 + 3] = p[3];
    }
    const float* row = pre.data();
    float* out = &mid[static_cast<std::size_t>(y) * width * 4];
    for (int x = 0; x < width; ++x) {
      const float* w = &kx.weights[static_cast<std::size_t>(x) * kx.taps];
      const float* s = row + static_cast<std::size_t>(kx.first[x]) * 4;
      int n = std::min(kx.taps, sw - kx.first[x]);
      float r = 0, g = 0, b = 0, a = 0;
      for (int i = 0; i < n; ++i) {
        r += s[i * 4 + 0] * w[i];
        g += s[i * 4 + 1] * w[i];
        b += s[i * 4 + 2] * w[i];
        a += s[i * 4 + 3] * w[i];
      }
      out[x * 4 + 0] = r;
      out[x * 4 + 1] = g;
      out[x * 4 + 2] = b;
      out[x * 4 + 3] = a;
    }
  }

  // Vertical pass: whole rows accumulated at a time.
  Kernel ky = make_kernel(sh, height);
  Image dst(width, height);
  const std::size_t row_len = static_cast<std::size_t>(width) * 4;
  std::vector<float> acc(row_len);
  for (int y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* w = &ky.weights[static_cast<std::size_t>(y) * ky.taps];
    int n = std::min(ky.taps, sh - ky.first[y]);
    for (int i = 0; i < n; ++i) {
      const float wi = w[i];
      if (wi == 0.0f) continue;
      const float* s = &mid[static_cast<std::size_t>(ky.first[y] + i) * row_len];
      for (std::size_t j = 0; j < row_len; ++j) acc[j] += s[j] * wi;
    }
    std::uint8_t* out = dst.pixel(0, y);
    for (int x = 0; x < width; ++x) {
      float a = acc[x * 4 + 3];
      std::uint8_t a8 = clamp_byte(a);
      out[x * 4 + 3] = a8;
      if (a8 == 0) {
        out[x * 4 + 0] = out[x * 4 + 1] = out[x * 4 + 2] = 0;
        continue;
      }
      float inv = 255.0f / a;
      out[x * 4 + 0] = clamp_byte(acc[x * 4 + 0] * inv);
      out[x * 4 + 1] = clamp_byte(acc[x * 4 + 1] * inv);
      out[x * 4 + 2] = clamp_byte(acc[x * 4 + 2] * inv);
    }
  }
  return dst;
}

}  // namespace cs::raster
