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
inline void cubic_weights(double d, double w[4]) {
  const double d2 = d * d, d3 = d2 * d;
  w[0] = -d + 2 * d2 - d3;
  w[1] = 1 - 2 * d2 + d3;
  w[2] = d + d2 - d3;
  w[3] = -d2 + d3;
}

inline std::uint8_t to_byte(double v) {
  if (v <= 0.0) return 0;
  if (v >= 255.0) return 255;
  return static_cast<std::uint8_t>(v + 0.5);
}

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

  // Premultiplied colour, so transparent pixels lend nothing to their neighbours.
  std::vector<float> pre(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0, n = static_cast<std::size_t>(w) * h; i < n; ++i) {
    const std::uint8_t* p = &img.rgba[i * 4];
    const float al = p[3] / 255.0f;
    pre[i * 4 + 0] = p[0] * al;
    pre[i * 4 + 1] = p[1] * al;
    pre[i * 4 + 2] = p[2] * al;
    pre[i * 4 + 3] = p[3];
  }

  Image out(nw, nh);
  auto clip = [](int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); };
  for (int y = 0; y < nh; ++y) {
    std::uint8_t* o = out.pixel(0, y);
    for (int x = 0; x < nw; ++x, o += 4) {
      double xin = a * (x + 0.5) + b * (y + 0.5) + c;
      double yin = d * (x + 0.5) + e * (y + 0.5) + f;
      if (xin < 0.0 || xin >= w || yin < 0.0 || yin >= h) continue;
      xin -= 0.5;
      yin -= 0.5;
      const int ix = static_cast<int>(std::floor(xin));
      const int iy = static_cast<int>(std::floor(yin));
      const double dx = xin - ix, dy = yin - iy;
      int cols[4], rows[4];
      for (int k = 0; k < 4; ++k) {
        cols[k] = clip(ix - 1 + k, w) * 4;
        rows[k] = clip(iy - 1 + k, h);
      }
      // The sixteen samples, each channel weighted once; fully transparent
      // neighbourhoods give a transparent pixel.
      double wx[4], wy[4];
      cubic_weights(dx, wx);
      cubic_weights(dy, wy);
      double v[4] = {0, 0, 0, 0};
      bool seen = false;
      for (int k = 0; k < 4; ++k) {
        const float* row = &pre[static_cast<std::size_t>(rows[k]) * w * 4];
        double r[4] = {0, 0, 0, 0};
        for (int j = 0; j < 4; ++j) {
          const float* px = row + cols[j];
          if (px[3] == 0.0f) continue;  // premultiplied: nothing to add
          seen = true;
          for (int ch = 0; ch < 4; ++ch) r[ch] += wx[j] * px[ch];
        }
        for (int ch = 0; ch < 4; ++ch) v[ch] += wy[k] * r[ch];
      }
      if (!seen) continue;
      const std::uint8_t alpha = to_byte(v[3]);
      o[3] = alpha;
      if (alpha == 0) continue;
      const double inv = 255.0 / std::min(255.0, v[3]);
      o[0] = to_byte(v[0] * inv);
      o[1] = to_byte(v[1] * inv);
      o[2] = to_byte(v[2] * inv);
    }
  }
  return out;
}

}  // namespace cs::raster
