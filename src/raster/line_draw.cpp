#include "raster/line_draw.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace cs::raster {

namespace {

constexpr int kGrid = 16;                    // sample points per pixel side
constexpr int kSamples = kGrid * kGrid;      // per pixel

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

bool inside_stroke(double x, double y, const PointF& a, const PointF& b, double radius) {
  return distance_to_segment(x, y, a, b) <= radius;
}

// Where the horizontal line at y meets the stroke of segment ab (every point
// within radius of it): one interval, the stroke being convex. Worked out in
// closed form, so only a little wider than the exact test decides; false when
// the line misses the stroke.
bool stroke_row(double y, const PointF& a, const PointF& b, double radius, double& lo, double& hi) {
  lo = std::numeric_limits<double>::infinity();
  hi = -lo;
  auto add = [&](double l, double h) {
    if (l > h) std::swap(l, h);
    lo = std::min(lo, l);
    hi = std::max(hi, h);
  };
  for (const PointF& end : {a, b}) {  // the round ends
    const double dy = y - end.y;
    if (std::fabs(dy) <= radius) {
      const double half = std::sqrt(radius * radius - dy * dy);
      add(end.x - half, end.x + half);
    }
  }
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  const double ry = y - a.y;
  if (length2 > 0) {  // the band beside the segment: across within radius, along within its ends
    double l = -std::numeric_limits<double>::infinity();
    double h = -l;
    bool band = true;
    if (dy != 0) {
      const double reach = radius * std::sqrt(length2);
      const double p = a.x + (ry * dx - reach) / dy;
      const double q = a.x + (ry * dx + reach) / dy;
      l = std::min(p, q);
      h = std::max(p, q);
    } else {
      band = std::fabs(ry) <= radius;
    }
    if (dx != 0) {
      const double p = a.x - ry * dy / dx;
      const double q = a.x + (length2 - ry * dy) / dx;
      l = std::max(l, std::min(p, q));
      h = std::min(h, std::max(p, q));
    } else {
      band = band && ry * dy >= 0 && ry * dy <= length2;
    }
    if (band && l <= h) add(l, h);
  }
  if (!(lo <= hi)) return false;
  const double slack = 1e-6 * (1 + std::fabs(lo) + std::fabs(hi));
  lo -= slack;
  hi += slack;
  return true;
}

// Each pixel's coverage is the count of its sample points inside the stroke.
// A row of sample points meets the stroke in one run: its ends are found in
// closed form and settled with the exact test, so every pixel gets the count a
// test of each of its sample points would give. counts is scratch space, kept
// by the caller for the whole polyline.
void stroke_segment(Mask& mask, const PointF& a, const PointF& b, double radius, std::uint8_t value,
                    std::vector<int>& counts) {
  int x0, x1, y0, y1;
  pixel_span(std::min(a.x, b.x) - radius, std::max(a.x, b.x) + radius, mask.width, x0, x1);
  pixel_span(std::min(a.y, b.y) - radius, std::max(a.y, b.y) + radius, mask.height, y0, y1);
  if (x0 >= x1 || y0 >= y1) return;
  counts.resize(static_cast<std::size_t>(x1 - x0));
  const long first_column = static_cast<long>(x0) * kGrid;
  const long last_column = static_cast<long>(x1) * kGrid - 1;
  // Sample column k lies at x = k / kGrid + (k % kGrid + 0.5) / kGrid.
  auto column_x = [](long k) { return static_cast<double>(k / kGrid) + (static_cast<double>(k % kGrid) + 0.5) / kGrid; };
  for (int y = y0; y < y1; ++y) {
    std::fill(counts.begin(), counts.end(), 0);
    bool any = false;
    for (int j = 0; j < kGrid; ++j) {
      const double sy = y + (j + 0.5) / kGrid;
      double lo, hi;
      if (!stroke_row(sy, a, b, radius, lo, hi)) continue;
      // Clamped as real numbers first: a nearly flat segment can put an end far off.
      long k0 = static_cast<long>(std::clamp(std::ceil(lo * kGrid - 0.5), static_cast<double>(first_column),
                                             static_cast<double>(last_column + 1)));
      long k1 = static_cast<long>(std::clamp(std::floor(hi * kGrid - 0.5), static_cast<double>(first_column - 1),
                                             static_cast<double>(last_column)));
      while (k0 <= k1 && !inside_stroke(column_x(k0), sy, a, b, radius)) ++k0;
      while (k1 >= k0 && !inside_stroke(column_x(k1), sy, a, b, radius)) --k1;
      if (k0 > k1) continue;
      any = true;
      const long p0 = k0 / kGrid;
      const long p1 = k1 / kGrid;
      if (p0 == p1) {
        counts[static_cast<std::size_t>(p0 - x0)] += static_cast<int>(k1 - k0 + 1);
        continue;
      }
      counts[static_cast<std::size_t>(p0 - x0)] += static_cast<int>((p0 + 1) * kGrid - k0);
      for (long p = p0 + 1; p < p1; ++p) counts[static_cast<std::size_t>(p - x0)] += kGrid;
      counts[static_cast<std::size_t>(p1 - x0)] += static_cast<int>(k1 - p1 * kGrid + 1);
    }
    if (!any) continue;
    std::uint8_t* row = mask.data.data() + static_cast<std::size_t>(y) * mask.width;
    for (int x = x0; x < x1; ++x) {
      const int inside = counts[static_cast<std::size_t>(x - x0)];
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
  std::vector<int> counts;
  for_each_run(points, [&](std::span<const PointF> run) {
    if (run.size() == 1) {
      stroke_segment(mask, run[0], run[0], radius, value, counts);
      return;
    }
    for (std::size_t i = 1; i < run.size(); ++i) stroke_segment(mask, run[i - 1], run[i], radius, value, counts);
  });
}

void fill_under_polyline(Mask& mask, std::span<const PointF> points, int baseline, std::uint8_t value) {
  if (mask.width <= 0 || mask.height <= 0) return;
  for_each_run(points, [&](std::span<const PointF> run) { fill_run(mask, run, baseline, value); });
}

}  // namespace cs::raster
