#include "raster/mask_draw.h"

#include "raster/box.h"

#include <numbers>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace cs::raster {

void fill_pieslice(Mask& mask, double start, double end, std::uint8_t value) {
  const int w = mask.width;
  const int h = mask.height;
  if (w <= 0 || h <= 0) return;
  double span = end - start;
  bool full = span >= 360.0;
  if (!full) {
    span = std::fmod(span, 360.0);
    if (span < 0) span += 360.0;
    if (span == 0.0) return;
  }
  constexpr double kRad = std::numbers::pi / 180.0;
  const double cx = w / 2.0, cy = h / 2.0;
  const double rx = w / 2.0, ry = h / 2.0;
  // Edge directions: towards the ellipse's points at parameters start and end,
  // (rx cos t, ry sin t), so on a non-square box an angle is the ellipse's own
  // parameter, not a true direction. A point p is in the slice when it lies
  // clockwise of u and counter-clockwise of v (cross products in screen axes,
  // y downwards).
  auto edge = [&](double degrees, double& x, double& y) {
    x = rx * std::cos(degrees * kRad);
    y = ry * std::sin(degrees * kRad);
    const double length = std::hypot(x, y);
    x /= length;
    y /= length;
  };
  double ux, uy, vx, vy;
  edge(start, ux, uy);
  edge(start + span, vx, vy);
  constexpr double kEps = 1e-9;
  auto in_slice = [&](double px, double py) {
    if (full || (px == 0.0 && py == 0.0)) return true;
    const double tol = kEps * (std::fabs(px) + std::fabs(py));
    const double after_u = ux * py - uy * px;  // >= 0: at or clockwise of u, within 180
    const double before_v = px * vy - py * vx;  // >= 0: at or counter-clockwise of v, within 180
    if (span <= 180.0) return after_u >= -tol && before_v >= -tol;
    // The complement is the open wedge from v to u, narrower than 180 degrees.
    return !(after_u < -tol && before_v < -tol);
  };
  for (int y = 0; y < h; ++y) {
    const double dy = y - cy;
    const double t = ry > 0 ? 1.0 - (dy * dy) / (ry * ry) : (dy == 0 ? 1.0 : -1.0);
    if (t < 0) continue;
    const double half = rx * std::sqrt(t);
    int xa = std::max(0, static_cast<int>(std::ceil(cx - half - 1e-9)));
    int xb = std::min(w - 1, static_cast<int>(std::floor(cx + half + 1e-9)));
    std::uint8_t* row = mask.data.data() + static_cast<std::size_t>(y) * w;
    for (int x = xa; x <= xb; ++x) {
      if (in_slice(x - cx, dy)) row[x] = value;
    }
  }
}

}  // namespace cs::raster
