#include "raster/mask_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace cs::raster {

std::vector<RowSpan> pieslice_spans(int w, int h, double start, double end) {
  std::vector<RowSpan> spans;
  if (w <= 0 || h <= 0) return spans;
  double span = end - start;
  bool full = span >= 360.0;
  if (!full) {
    span = std::fmod(span, 360.0);
    if (span < 0) span += 360.0;
    if (span == 0.0) return spans;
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

  // Along a row both tests are linear in x on either side of the centre
  // column (the tolerance bends them there), so the answer can change only
  // near the centre column and where a test's line, tolerance included,
  // crosses zero. Pixels near those points are tested one by one; between
  // them one test settles a whole stretch.
  struct Window {
    int x0, x1;  // inclusive
  };
  std::vector<Window> windows;
  int run_x0 = -1, run_x1 = -1;  // the run being gathered on this row, [x0, x1)
  auto flush = [&](int y) {
    if (run_x0 >= 0) spans.push_back(RowSpan{y, run_x0, run_x1});
    run_x0 = -1;
  };
  auto emit = [&](int y, int x0, int x1, bool on) {
    if (!on) return flush(y);
    if (run_x0 >= 0 && run_x1 == x0) run_x1 = x1;
    else {
      flush(y);
      run_x0 = x0;
      run_x1 = x1;
    }
  };
  for (int y = 0; y < h; ++y) {
    const double dy = y - cy;
    const double t = ry > 0 ? 1.0 - (dy * dy) / (ry * ry) : (dy == 0 ? 1.0 : -1.0);
    if (t < 0) continue;
    const double half = rx * std::sqrt(t);
    const int xa = std::max(0, static_cast<int>(std::ceil(cx - half - 1e-9)));
    const int xb = std::min(w - 1, static_cast<int>(std::floor(cx + half + 1e-9)));
    if (xa > xb) continue;
    if (full) {
      spans.push_back(RowSpan{y, xa, xb + 1});
      continue;
    }
    windows.clear();
    auto near = [&](double px) {
      const double x = px + cx;
      if (!(x > xa - 2.0 && x < xb + 2.0)) return;  // off the row, or not a number
      windows.push_back(Window{std::max(xa, static_cast<int>(std::floor(x)) - 1), std::min(xb, static_cast<int>(std::ceil(x)) + 1)});
    };
    near(0.0);
    const double ady = kEps * std::fabs(dy);
    for (const double side : {-1.0, 1.0}) {
      // after_u + tol = (ux dy + eps |dy|) + px (eps side - uy); before_v + tol = (eps |dy| - vx dy) + px (vy + eps side).
      if (const double slope = kEps * side - uy; slope != 0.0) near(-(ux * dy + ady) / slope);
      if (const double slope = vy + kEps * side; slope != 0.0) near(-(ady - vx * dy) / slope);
    }
    std::sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) { return a.x0 < b.x0; });
    std::size_t wi = 0;
    for (int x = xa; x <= xb;) {
      while (wi < windows.size() && windows[wi].x1 < x) ++wi;
      if (wi < windows.size() && windows[wi].x0 <= x) {
        for (const int last = windows[wi].x1; x <= last; ++x) emit(y, x, x + 1, in_slice(x - cx, dy));
      } else {
        const int last = wi < windows.size() ? windows[wi].x0 - 1 : xb;
        emit(y, x, last + 1, in_slice(x - cx, dy));
        x = last + 1;
      }
    }
    flush(y);
  }
  return spans;
}

void fill_pieslice(Mask& mask, double start, double end, std::uint8_t value) {
  for (const RowSpan& s : pieslice_spans(mask.width, mask.height, start, end)) {
    std::memset(mask.data.data() + static_cast<std::size_t>(s.y) * mask.width + s.x0, value, static_cast<std::size_t>(s.x1 - s.x0));
  }
}

}  // namespace cs::raster
