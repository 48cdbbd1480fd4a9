#include "raster/rotate.h"

#include <numbers>
#include <algorithm>
#include <cmath>
#include <vector>

namespace cs::raster {
namespace {

double round15(double v) { return std::round(v * 1e15) / 1e15; }

// Cubic convolution (a = -1) through four samples v1..v4 at fraction d, as the
// weights of the samples: v2 + d (v3 - v1) + d^2 (2 v1 - 2 v2 + v3 - v4) + d^3 (v2 - v1 + v4 - v3).
inline void cubic_weights(float d, float w[4]) {
  const float d2 = d * d, d3 = d2 * d;
  w[0] = -d + 2 * d2 - d3;
  w[1] = 1 - 2 * d2 + d3;
  w[2] = d + d2 - d3;
  w[3] = -d2 + d3;
}

inline std::uint8_t to_byte(float v) {
  if (v <= 0.0f) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v + 0.5f);
}

// v as an int within [-1, n + 1]; v may be far outside or not finite.
inline int clamp_int(double v, int n) {
  if (!(v > -1.0)) return -1;
  if (!(v < n + 1.0)) return n + 1;
  return static_cast<int>(v);
}

// Pixels of repeated edge around the premultiplied copy of the picture.
constexpr int kBorder = 2;

struct Turn {
  double a, b, c, d, e, f;  // output -> input: x' = a x + b y + c, y' = d x + e y + f
  int nw, nh;               // the enlarged output
};

Turn turn_for(int w, int h, double degrees) {
  const double t = degrees * std::numbers::pi / 180.0;
  Turn r{};
  r.a = round15(std::cos(t));
  r.b = round15(std::sin(t));
  r.d = -round15(std::sin(t));
  r.e = round15(std::cos(t));
  const double hw = w / 2.0, hh = h / 2.0;
  r.c = r.a * -hw + r.b * -hh + hw;
  r.f = r.d * -hw + r.e * -hh + hh;
  double xs[4], ys[4];
  const double corners[4][2] = {{0, 0}, {double(w), 0}, {double(w), double(h)}, {0, double(h)}};
  for (int i = 0; i < 4; ++i) {
    xs[i] = r.a * corners[i][0] + r.b * corners[i][1] + r.c;
    ys[i] = r.d * corners[i][0] + r.e * corners[i][1] + r.f;
  }
  r.nw = static_cast<int>(std::ceil(*std::max_element(xs, xs + 4)) - std::floor(*std::min_element(xs, xs + 4)));
  r.nh = static_cast<int>(std::ceil(*std::max_element(ys, ys + 4)) - std::floor(*std::min_element(ys, ys + 4)));
  return r;
}

// 0-3 when degrees is a whole number of quarter turns, otherwise -1.
int quarter_turns(double degrees) {
  if (!std::isfinite(degrees)) return -1;
  const double q = degrees / 90.0;
  if (q != std::floor(q)) return -1;
  const double k = std::fmod(q, 4.0);
  return static_cast<int>(k < 0 ? k + 4 : k);
}

// An exact turn by k quarters clockwise: every pixel moves, none is resampled.
Image turn_quarters(const Image& img, int k) {
  const int w = img.width, h = img.height;
  const bool swap = k % 2 == 1;
  Image out(swap ? h : w, swap ? w : h);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      int sx = x, sy = y;
      if (k == 1) sx = y, sy = h - 1 - x;
      if (k == 2) sx = w - 1 - x, sy = h - 1 - y;
      if (k == 3) sx = w - 1 - y, sy = x;
      const std::uint8_t* p = img.pixel(sx, sy);
      std::copy(p, p + 4, out.pixel(x, y));
    }
  }
  return out;
}

}  // namespace

std::pair<int, int> rotated_size(int width, int height, double degrees) {
  if (width <= 0 || height <= 0) return {0, 0};
  if (const int k = quarter_turns(degrees); k >= 0) return k % 2 == 1 ? std::pair{height, width} : std::pair{width, height};
  const Turn t = turn_for(width, height, degrees);
  return {t.nw, t.nh};
}

Image rotate_bicubic(const Image& img, double degrees) {
  const int w = img.width;
  const int h = img.height;
  if (w <= 0 || h <= 0) return Image();
  if (const int k = quarter_turns(degrees); k >= 0) return turn_quarters(img, k);
  const Turn turn = turn_for(w, h, degrees);
  const double a = turn.a, b = turn.b, d = turn.d, e = turn.e;
  double c = turn.c, f = turn.f;
  const int nw = turn.nw, nh = turn.nh;
  {
    const double ox = -(nw - w) / 2.0, oy = -(nh - h) / 2.0;
    const double nc = a * ox + b * oy + c;
    const double nf = d * ox + e * oy + f;
    c = nc;
    f = nf;
  }

  // Premultiplied colour, so transparent pixels lend nothing to their
  // neighbours, with a border of two pixels repeating the edge: every
  // neighbourhood of sixteen samples lies inside it.
  const int pw = w + 2 * kBorder, ph = h + 2 * kBorder;
  std::vector<float> pre(static_cast<std::size_t>(pw) * ph * 4);
  for (int py = 0; py < ph; ++py) {
    const int sy = std::clamp(py - kBorder, 0, h - 1);
    float* dst = &pre[static_cast<std::size_t>(py) * pw * 4];
    for (int px = 0; px < pw; ++px, dst += 4) {
      const std::uint8_t* p = img.pixel(std::clamp(px - kBorder, 0, w - 1), sy);
      const float al = p[3] / 255.0f;
      dst[0] = p[0] * al;
      dst[1] = p[1] * al;
      dst[2] = p[2] * al;
      dst[3] = p[3];
    }
  }

  Image out(nw, nh);
  const std::size_t stride = static_cast<std::size_t>(pw) * 4;
  for (int y = 0; y < nh; ++y) {
    const double yc = y + 0.5;
    // The output pixels of this row whose centres fall inside the picture: a
    // run, as the picture is convex. Solved, then settled pixel by pixel.
    auto inside = [&](int x) {
      const double xin = a * (x + 0.5) + b * yc + c;
      const double yin = d * (x + 0.5) + e * yc + f;
      return !(xin < 0.0 || xin >= w || yin < 0.0 || yin >= h);
    };
    int lo = 0, hi = nw;
    auto narrow = [&](double slope, double base, double limit) {  // 0 <= slope (x + 0.5) + base < limit
      if (std::fabs(slope) < 1e-12) return;  // settled by inside() below
      double t0 = -base / slope, t1 = (limit - base) / slope;
      if (t0 > t1) std::swap(t0, t1);
      lo = std::max(lo, clamp_int(std::floor(t0 - 0.5) - 1, nw));
      hi = std::min(hi, clamp_int(std::ceil(t1 - 0.5) + 2, nw));
    };
    narrow(a, b * yc + c, w);
    narrow(d, e * yc + f, h);
    while (lo < hi && !inside(lo)) ++lo;
    while (hi > lo && !inside(hi - 1)) --hi;
    if (lo >= hi) continue;
    // Interpolation in single precision; lo and hi widen only over pixels inside.
    while (lo > 0 && inside(lo - 1)) --lo;
    while (hi < nw && inside(hi)) ++hi;

    const float fa = static_cast<float>(a), fd = static_cast<float>(d);
    const float xr = static_cast<float>(b * yc + c) - 0.5f;
    const float yr = static_cast<float>(e * yc + f) - 0.5f;
    std::uint8_t* o = out.pixel(lo, y);
    for (int x = lo; x < hi; ++x, o += 4) {
      const float xc = x + 0.5f;
      const float xin = fa * xc + xr;
      const float yin = fd * xc + yr;
      const int ix = std::clamp(static_cast<int>(std::floor(xin)), -1, w - 1);
      const int iy = std::clamp(static_cast<int>(std::floor(yin)), -1, h - 1);
      float wx[4], wy[4];
      cubic_weights(std::clamp(xin - ix, 0.0f, 1.0f), wx);
      cubic_weights(std::clamp(yin - iy, 0.0f, 1.0f), wy);
      const float* row = &pre[static_cast<std::size_t>(iy - 1 + kBorder) * stride + static_cast<std::size_t>(ix - 1 + kBorder) * 4];
      float v[4] = {0, 0, 0, 0};
      for (int k = 0; k < 4; ++k, row += stride) {
        float r[4];
        for (int ch = 0; ch < 4; ++ch) r[ch] = wx[0] * row[ch] + wx[1] * row[4 + ch] + wx[2] * row[8 + ch] + wx[3] * row[12 + ch];
        for (int ch = 0; ch < 4; ++ch) v[ch] += wy[k] * r[ch];
      }
      const std::uint8_t alpha = to_byte(v[3]);
      if (alpha == 0) continue;
      o[3] = alpha;
      const float inv = 255.0f / std::min(255.0f, v[3]);
      o[0] = to_byte(v[0] * inv);
      o[1] = to_byte(v[1] * inv);
      o[2] = to_byte(v[2] * inv);
    }
  }
  return out;
}

}  // namespace cs::raster
