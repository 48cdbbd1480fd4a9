#include "raster/line_draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cs::raster {

namespace {

constexpr int kGrid = 16;                    // sample points per pixel side
constexpr int kSamples = kGrid * kGrid;      // per pixel
constexpr double kHalfDiagonal = 0.7072;     // a little over sqrt(0.5)

bool finite(const PointF& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

double distance_to_segment(double px, double py, const PointF& a, const PointF& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double t = 0;
  if (length2 > 0) t = std::clamp(((px - a.x) * dx + (py - a.y) * dy) / length2, 0.0, 1.0);
  const double ex = px - (a.x + t * dx);
  const double ey = py - (a.y + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

std::uint8_t scaled(std::uint8_t value, int samples) {
  return static_cast<std::uint8_t>((value * samples + kSamples / 2) / kSamples);
}

// Pixel index range [first, last) that [lo, hi] touches, clipped to [0, size).
void pixel_span(double lo, double hi, int size, int& first, int& last) {
  first = static_cast<int>(std::clamp(std::floor(lo), 0.0, static_cast<double>(size)));
  last = static_cast<int>(std::clamp(std::floor(hi) + 1, 0.0, static_cast<double>(size)));
}

void stroke_segment(Mask& mask, const PointF& a, const PointF& b, double radius, std::uint8_t value) {
  int x0, x1, y0, y1;
  pixel_span(std::min(a.x, b.x) - radius, std::max(a.x, b.x) + radius, mask.width, x0, x1);
  pixel_span(std::min(a.y, b.y) - radius, std::max(a.y, b.y) + radius, mask.height, y0, y1);
  for (int y = y0; y < y1; ++y) {
    std::uint8_t* row = mask.data.data() + static_cast<std::size_t>(y) * mask.width;
    for (int x = x0; x < x1; ++x) {
      const double centre = distance_to_segment(x + 0.5, y + 0.5, a, b);
      int inside = 0;
      if (centre + kHalfDiagonal <= radius) {
        inside = kSamples;
      } else if (centre - kHalfDiagonal < radius) {
        for (int j = 0; j < kGrid; ++j) {
          const double sy = y + (j + 0.5) / kGrid;
          for (int i = 0; i < kGrid; ++i) {
            if (distance_to_segment(x + (i + 0.5) / kGrid, sy, a, b) <= radius) ++inside;
          }
        }
      }
      if (inside > 0) row[x] = std::max(row[x], scaled(value, inside));
    }
  }
}

void fill_run(Mask& mask, std::span<const PointF> run, int baseline, std::uint8_t value) {
  if (run.size() < 2) return;
  int x0, x1;
  pixel_span(run.front().x, run.back().x, mask.width, x0, x1);
  const int bottom = std::clamp(baseline, 0, mask.height);
  std::size_t segment = 1;  // the points' x does not decrease: walk the segments once
  double line[kGrid];       // the polyline's y at each sample column; NaN outside the run
  for (int x = x0; x < x1; ++x) {
    double top = static_cast<double>(bottom);
    for (int i = 0; i < kGrid; ++i) {
      const double sx = x + (i + 0.5) / kGrid;
      while (segment < run.size() && run[segment].x < sx) ++segment;
      line[i] = std::nan("");
      if (segment == run.size() || sx < run.front().x) continue;
      const PointF& a = run[segment - 1];
      const PointF& b = run[segment];
      line[i] = b.x == a.x ? std::min(a.y, b.y) : a.y + (b.y - a.y) * (sx - a.x) / (b.x - a.x);
      top = std::min(top, line[i]);
    }
    for (int y = static_cast<int>(std::max(0.0, std::floor(top))); y < bottom; ++y) {
      int inside = 0;
      for (double h : line) {
        if (std::isnan(h)) continue;
        // Sample rows j with y + (j + 0.5) / kGrid >= h.
        const double first = std::ceil((h - y) * kGrid - 0.5);
        inside += kGrid - static_cast<int>(std::clamp(first, 0.0, static_cast<double>(kGrid)));
      }
      std::uint8_t& pixel = mask.data[static_cast<std::size_t>(y) * mask.width + x];
      if (inside > 0) pixel = std::max(pixel, scaled(value, inside));
    }
  }
}

// Calls f with every unbroken run of finite points.
template <typename F>
void for_each_run(std::span<const PointF> points, F f) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= points.size(); ++i) {
    if (i == points.size() || !finite(points[i])) {
      if (i > start) f(points.subspan(start, i - start));
      start = i + 1;
    }
  }
}

}  // namespace

void stroke_polyline(Mask& mask, std::span<const PointF> points, double width, std::uint8_t value) {
  if (mask.width <= 0 || mask.height <= 0 || !(width > 0) || !std::isfinite(width)) return;
  const double radius = width / 2;
  for_each_run(points, [&](std::span<const PointF> run) {
    if (run.size() == 1) {
      stroke_segment(mask, run[0], run[0], radius, value);
      return;
    }
    for (std::size_t i = 1; i < run.size(); ++i) stroke_segment(mask, run[i - 1], run[i], radius, value);
  });
}

void fill_under_polyline(Mask& mask, std::span<const PointF> points, int baseline, std::uint8_t value) {
  if (mask.width <= 0 || mask.height <= 0) return;
  for_each_run(points, [&](std::span<const PointF> run) { fill_run(mask, run, baseline, value); });
}

}  // namespace cs::raster
