// Anti-aliased lines: coverage pinned where the area is known exactly, and the
// rules for gaps, joints, clipping and the fill under a line.
#include "raster/line_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace cs::raster {
namespace {

constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

int at(const Mask& m, int x, int y) { return m.data[static_cast<std::size_t>(y) * m.width + x]; }

std::vector<int> column(const Mask& m, int x) {
  std::vector<int> out;
  for (int y = 0; y < m.height; ++y) out.push_back(at(m, x, y));
  return out;
}

std::vector<int> row(const Mask& m, int y) {
  std::vector<int> out;
  for (int x = 0; x < m.width; ++x) out.push_back(at(m, x, y));
  return out;
}

double total(const Mask& m) {
  double sum = 0;
  for (std::uint8_t v : m.data) sum += v / 255.0;
  return sum;
}

TEST(LineDraw, StraightStrokesCoverExactlyTheirBand) {
  // A horizontal stroke from x = 0 to 8 on a 10 x 6 mask; column 4 is far from
  // both ends. Half-covered rows get half the value.
  struct Case {
    double y, width;
    std::vector<int> column4;
  };
  const Case cases[] = {
      {2.5, 1, {0, 0, 255, 0, 0, 0}},      // on the pixel centres
      {2.0, 1, {0, 128, 128, 0, 0, 0}},    // on a pixel edge
      {2.5, 2, {0, 128, 255, 128, 0, 0}},  // two wide
      {2.5, 3, {0, 255, 255, 255, 0, 0}},
      {2.25, 0.5, {0, 0, 128, 0, 0, 0}},   // a quarter from the top edge, half a pixel wide
      {0.0, 1, {128, 0, 0, 0, 0, 0}},      // half off the mask
  };
  for (const Case& c : cases) {
    Mask m(10, 6);
    const PointF line[] = {{0, c.y}, {8, c.y}};
    stroke_polyline(m, line, c.width, 255);
    EXPECT_EQ(column(m, 4), c.column4) << "y " << c.y << " width " << c.width;

    // The same stroke turned upright covers the transposed band.
    Mask upright(6, 10);
    const PointF turned[] = {{c.y, 0}, {c.y, 8}};
    stroke_polyline(upright, turned, c.width, 255);
    EXPECT_EQ(row(upright, 4), c.column4) << "upright, x " << c.y << " width " << c.width;
  }
}

TEST(LineDraw, ValueScalesTheCoverage) {
  Mask m(10, 6);
  const PointF line[] = {{0, 2.0}, {8, 2.0}};
  stroke_polyline(m, line, 1, 200);
  EXPECT_EQ(column(m, 4), (std::vector<int>{0, 100, 100, 0, 0, 0}));
}

TEST(LineDraw, RoundEndsAndSlopedStrokesCoverTheirArea) {
  // Four wide from x = 2 to 8: a 6 x 4 band and two half discs of radius 2.
  Mask flat(12, 10);
  const PointF line[] = {{2, 5}, {8, 5}};
  stroke_polyline(flat, line, 4, 255);
  EXPECT_NEAR(total(flat), 24 + std::numbers::pi * 4, 0.1);  // square ends would add 3.4

  // A lone point is a dot of the stroke's width.
  Mask dot(10, 10);
  const PointF point[] = {{5, 5}};
  stroke_polyline(dot, point, 4, 255);
  EXPECT_NEAR(total(dot), std::numbers::pi * 4, 0.1);

  // Sloped strokes meet the sample grid at an angle, which costs up to about
  // 2 % of the area (at 45 degrees); one wide and 10 long with round ends.
  for (const PointF direction : {PointF{1, 0}, PointF{0.6, 0.8}, PointF{std::sqrt(0.5), std::sqrt(0.5)}}) {
    Mask m(20, 20);
    const PointF sloped[] = {{5, 5}, {5 + 10 * direction.x, 5 + 10 * direction.y}};
    stroke_polyline(m, sloped, 1, 255);
    const double area = 10 + std::numbers::pi / 4;
    EXPECT_NEAR(total(m), area, area * 0.02) << direction.x << ", " << direction.y;
  }
}

TEST(LineDraw, JointsKeepTheLargerCoverageAndGapsBreakTheLine) {
  // A zigzag drawn with value 200: where segments meet, no pixel goes past 200.
  Mask zigzag(20, 10);
  const PointF teeth[] = {{1, 8}, {5, 2}, {9, 8}, {13, 2}, {17, 8}};
  stroke_polyline(zigzag, teeth, 2, 200);
  for (std::uint8_t v : zigzag.data) ASSERT_LE(v, 200);
  EXPECT_EQ(at(zigzag, 5, 2), 200);

  // A gap between x = 3 and 6: with round ends half a pixel wide, pixel 4
  // stays empty while the drawn parts reach their points.
  Mask broken(10, 5);
  const PointF parts[] = {{0, 2.5}, {3, 2.5}, {kGap, kGap}, {6, 2.5}, {9, 2.5}};
  stroke_polyline(broken, parts, 1, 255);
  EXPECT_EQ(at(broken, 2, 2), 255);
  EXPECT_EQ(at(broken, 4, 2), 0);
  EXPECT_EQ(at(broken, 6, 2), 255);
}

TEST(LineDraw, OnlyTheMaskIsTouchedAndFarPointsCostNothing) {
  Mask m(6, 6);
  const PointF far[] = {{-1e12, -1e12}, {1e12, 1e12}};
  stroke_polyline(m, far, 3, 255);
  EXPECT_EQ(at(m, 1, 1), 255);  // the diagonal crosses the mask
  EXPECT_EQ(at(m, 5, 0), 0);

  Mask none(4, 4);
  const PointF outside[] = {{10, 10}, {20, 10}};
  stroke_polyline(none, outside, 1, 255);
  const PointF bad_width[] = {{0, 1}, {3, 1}};
  stroke_polyline(none, bad_width, kGap, 255);
  stroke_polyline(none, bad_width, -1, 255);
  for (std::uint8_t v : none.data) EXPECT_EQ(v, 0);

  Mask empty;
  stroke_polyline(empty, bad_width, 1, 255);
  fill_under_polyline(empty, bad_width, 4, 255);
}

// Coverage as the definition gives it: each of a pixel's 16 x 16 sample
// points tested against the segment, the larger count over the segments.
Mask coverage_by_every_sample(int w, int h, const std::vector<PointF>& line, double width, std::uint8_t value) {
  auto distance = [](double px, double py, const PointF& a, const PointF& b) {
    const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    double t = 0;
    if (length2 > 0) t = std::clamp(((px - a.x) * dx + (py - a.y) * dy) / length2, 0.0, 1.0);
    const double ex = px - (a.x + t * dx), ey = py - (a.y + t * dy);
    return std::sqrt(ex * ex + ey * ey);
  };
  Mask m(w, h);
  for (std::size_t s = 0; s + 1 < std::max<std::size_t>(line.size(), 2); ++s) {
    const PointF& a = line[s];
    const PointF& b = line.size() == 1 ? line[0] : line[s + 1];
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int inside = 0;
        for (int j = 0; j < 16; ++j) {
          for (int i = 0; i < 16; ++i) inside += distance(x + (i + 0.5) / 16, y + (j + 0.5) / 16, a, b) <= width / 2;
        }
        const int v = (value * inside + 128) / 256;
        m.data[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(std::max(at(m, x, y), v));
      }
    }
  }
  return m;
}

TEST(LineDraw, EveryPixelCountsItsSamplePointsInside) {
  // Strokes whose edges pass exactly through sample points, nearly flat and
  // nearly upright ones, dots, wide and hair-thin ones, ends off the mask, and
  // a seeded spread of random polylines.
  struct Case {
    std::vector<PointF> line;
    double width;
  };
  std::vector<Case> cases = {
      {{{2, 3.03125}, {20, 3.03125}}, 2},            // edges on sample rows
      {{{4.03125, 1}, {4.03125, 18}}, 1.0625},       // edges on sample columns
      {{{1, 5}, {23, 5.0000001}}, 3},                // almost flat
      {{{7, 1}, {7.0000001, 19}}, 2.5},              // almost upright
      {{{11.3, 9.7}, {11.3, 9.7}}, 5},               // a dot
      {{{-40, -3}, {60, 25}}, 4},                    // ends off the mask
      {{{3, 17}, {9, 2}, {15, 17}, {21, 2}}, 0.1},   // hair-thin teeth
      {{{0.5, 10}, {23.5, 10.2}, {12, 0.3}}, 9},     // wide, sharp joint
  };
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / static_cast<double>(1u << 24);
  };
  for (int n = 0; n < 24; ++n) {
    Case c{{}, 0.2 + 6 * next()};
    for (int p = 0; p < 2 + n % 3; ++p) c.line.push_back({-4 + 32 * next(), -4 + 28 * next()});
    cases.push_back(c);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Mask m(24, 20);
    stroke_polyline(m, cases[i].line, cases[i].width, 200);
    const Mask wanted = coverage_by_every_sample(24, 20, cases[i].line, cases[i].width, 200);
    EXPECT_EQ(m.data, wanted.data) << "case " << i;
  }
}

TEST(LineDraw, FillUnderALineReachesTheBaseline) {
  struct Case {
    std::vector<PointF> points;
    int baseline;
    std::vector<int> column4;
  };
  const Case cases[] = {
      {{{0, 2.5}, {10, 2.5}}, 6, {0, 0, 128, 255, 255, 255}},
      {{{0, 2.0}, {10, 2.0}}, 6, {0, 0, 255, 255, 255, 255}},
      {{{0, 2.0}, {10, 2.0}}, 4, {0, 0, 255, 255, 0, 0}},   // stops at the baseline
      {{{0, 5.5}, {10, 5.5}}, 4, {0, 0, 0, 0, 0, 0}},       // a line under the baseline
      {{{0, -3.0}, {10, -3.0}}, 3, {255, 255, 255, 0, 0, 0}},  // a line above the mask
      {{{0, 2}, {3, 2}, {kGap, kGap}, {6, 2}, {10, 2}}, 6, {0, 0, 0, 0, 0, 0}},  // under a gap
  };
  for (const Case& c : cases) {
    Mask m(10, 6);
    fill_under_polyline(m, c.points, c.baseline, 255);
    EXPECT_EQ(column(m, 4), c.column4) << "first y " << c.points[0].y << " baseline " << c.baseline;
  }

  // A slope from (0, 0) to (10, 5) over a baseline at 6: the area is a
  // trapezoid, 10 * 6 - 10 * 5 / 2 = 35.
  Mask slope(10, 6);
  const PointF ramp[] = {{0, 0}, {10, 5}};
  fill_under_polyline(slope, ramp, 6, 255);
  EXPECT_NEAR(total(slope), 35, 0.1);
}

}  // namespace
}  // namespace cs::raster
