#pragma once
// Anti-aliased lines on 8-bit masks. Pixel (x, y) covers [x, x + 1) x [y, y + 1);
// its coverage is the share of a 16 x 16 grid of sample points, at the centres
// of the grid's cells, that lies inside the shape, so results are exact and the
// same on every machine. A mask pixel becomes round(value * share).
#include "raster/image.h"

#include <cstdint>
#include <span>

namespace cs::raster {

struct PointF {
  double x = 0;
  double y = 0;
};

// The stroke of a polyline `width` wide: every point within width / 2 of a
// segment (so ends and joints are round). Where segments overlap a pixel keeps
// the larger coverage, so joints are not darker than the line. A point with a
// non-finite coordinate breaks the line (a gap); a finite point between two gaps
// is drawn as a dot. Only what lies on the mask is touched.
void stroke_polyline(Mask& mask, std::span<const PointF> points, double width, std::uint8_t value);

// The area between a polyline and the horizontal line y = baseline below it,
// over the x range of each unbroken run of points (the points' x must not
// decrease). Parts of the polyline below the baseline cover nothing.
void fill_under_polyline(Mask& mask, std::span<const PointF> points, int baseline, std::uint8_t value);

}  // namespace cs::raster
