#include "raster/angle_steps.h"
#include "raster/composite.h"
#include "raster/mask_draw.h"
#include "raster/paste.h"
#include "raster/rotate.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace cs::raster {
namespace {

using Px = std::array<int, 4>;

Image one_pixel(Px p) {
  Image img(1, 1);
  for (int c = 0; c < 4; ++c) img.rgba[c] = static_cast<std::uint8_t>(p[c]);
  return img;
}

Px px_at(const Image& img, int x, int y) {
  const std::uint8_t* p = img.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

TEST(Paste, ThroughMaskBlendsEveryChannelTowardTheSource) {
  struct Case {
    Px dst, src;
    int mask;
    Px want;
  } cases[] = {
      {{0, 0, 0, 0}, {200, 100, 50, 255}, 255, {200, 100, 50, 255}},
      {{0, 0, 0, 0}, {200, 100, 50, 255}, 0, {0, 0, 0, 0}},
      {{0, 0, 0, 0}, {200, 100, 50, 255}, 128, {100, 50, 25, 128}},  // round(200*128/255) = 100
      {{10, 20, 30, 40}, {250, 250, 250, 250}, 51, {58, 66, 74, 82}},  // d + (s - d) * 0.2
      {{255, 255, 255, 255}, {0, 0, 0, 0}, 1, {254, 254, 254, 254}},
  };
  for (const auto& c : cases) {
    Image dst = one_pixel(c.dst);
    Mask m(1, 1, static_cast<std::uint8_t>(c.mask));
    paste_masked(dst, one_pixel(c.src), 0, 0, m);
    EXPECT_EQ(px_at(dst, 0, 0), c.want) << "mask " << c.mask;
  }
}

TEST(Paste, ThroughOwnAlphaDarkensHalfTransparentPixels) {
  // Over transparent pixels: colour c * a / 255, alpha a * a / 255.
  struct Case {
    Px src, want;
  } cases[] = {
      {{255, 255, 255, 128}, {128, 128, 128, 64}},
      {{200, 100, 0, 255}, {200, 100, 0, 255}},
      {{200, 100, 0, 0}, {0, 0, 0, 0}},
      {{100, 50, 10, 51}, {20, 10, 2, 10}},
  };
  for (const auto& c : cases) {
    Image dst(1, 1);
    paste_with_alpha(dst, one_pixel(c.src), 0, 0);
    EXPECT_EQ(px_at(dst, 0, 0), c.want);
    Image own = one_pixel(c.src);  // the same, made once for a cached picture
    apply_own_alpha(own);
    EXPECT_EQ(px_at(own, 0, 0), c.want);
  }
}

TEST(Paste, UnmaskedReplacesAndClips) {
  Image dst(4, 3);
  Image src(3, 3);
  for (std::size_t i = 0; i < src.rgba.size(); ++i) src.rgba[i] = static_cast<std::uint8_t>(i + 1);
  Box b = paste(dst, src, -1, 2);
  EXPECT_EQ(b, (Box{0, 2, 2, 3}));
  EXPECT_EQ(px_at(dst, 0, 2), px_at(src, 1, 0));
  EXPECT_EQ(px_at(dst, 1, 2), px_at(src, 2, 0));
  EXPECT_EQ(px_at(dst, 2, 2), (Px{0, 0, 0, 0}));
  EXPECT_TRUE(paste(dst, src, 4, 0).empty());

  Image part = crop(src, Box{1, 1, 3, 3});
  ASSERT_EQ(part.width, 2);
  EXPECT_EQ(px_at(part, 1, 1), px_at(src, 2, 2));
}

std::string rows_of(const Mask& m) {
  std::string s;
  for (int y = 0; y < m.height; ++y) {
    for (int x = 0; x < m.width; ++x) s += m.data[y * m.width + x] ? '#' : '.';
    s += '\n';
  }
  return s;
}

TEST(MaskDraw, PieSliceAnglesRunClockwiseFromThreeOClock) {
  // 101 x 101: centre (50.5, 50.5); probe points 30 pixels out at a given angle.
  auto probe = [](const Mask& m, double deg) {
    const double r = deg * M_PI / 180.0;
    int x = static_cast<int>(std::lround(50.5 + 30 * std::cos(r)));
    int y = static_cast<int>(std::lround(50.5 + 30 * std::sin(r)));
    return m.data[y * m.width + x] != 0;
  };
  struct Case {
    double start, end;
    std::vector<double> inside, outside;
  } cases[] = {
      {0, 90, {5, 45, 85}, {95, 180, 270, 355}},          // lower right quarter
      {-90, 45, {-85, 0, 40}, {50, 90, 180, 265}},        // 12 o'clock to 4:30
      {135, 270, {140, 200, 265}, {275, 0, 45, 130}},     // 7:30 to 12 o'clock
      {270, 90, {275, 0, 85}, {95, 180, 265}},            // wraps through 0
      {10, 300, {15, 180, 295}, {305, 0, 5}},             // more than half
      {0, 360, {0, 90, 180, 270}, {}},
  };
  for (const auto& c : cases) {
    Mask m(101, 101);
    fill_pieslice(m, c.start, c.end, 255);
    for (double a : c.inside) EXPECT_TRUE(probe(m, a)) << c.start << ".." << c.end << " at " << a;
    for (double a : c.outside) EXPECT_FALSE(probe(m, a)) << c.start << ".." << c.end << " at " << a;
  }
}

// Whether the mask is set 40 pixels from the centre of its box in the true direction deg.
bool set_towards(const Mask& m, double deg) {
  const double r = deg * M_PI / 180.0;
  const int x = static_cast<int>(std::lround(m.width / 2.0 + 40 * std::cos(r)));
  const int y = static_cast<int>(std::lround(m.height / 2.0 + 40 * std::sin(r)));
  return m.data[y * m.width + x] != 0;
}

TEST(MaskDraw, PieSliceAnglesOnAWideBoxAreTheEllipsesParameter) {
  // 200 x 100: 0..45 reaches the direction atan(tan 45 * 50 / 100) = 26.57 degrees.
  Mask wide(200, 100);
  fill_pieslice(wide, 0, 45, 255);
  for (double inside : {2.0, 15.0, 25.0}) EXPECT_TRUE(set_towards(wide, inside)) << inside;
  for (double outside : {28.0, 35.0, 44.0, 90.0, -5.0}) EXPECT_FALSE(set_towards(wide, outside)) << outside;

  // A tall box: 0..45 on 100 x 200 reaches 63.43 degrees.
  Mask tall(100, 200);
  fill_pieslice(tall, 0, 45, 255);
  EXPECT_TRUE(set_towards(tall, 60));
  EXPECT_FALSE(set_towards(tall, 67));
}

TEST(MaskDraw, FullPieIsTheInscribedEllipse) {
  // Centre (4, 2), radii 4 and 2; the points of the box's right column and
  // bottom row (x = 8, y = 4) lie outside the mask and are clipped.
  Mask m(8, 4);
  fill_pieslice(m, 0, 360, 255);
  EXPECT_EQ(rows_of(m),
            "....#...\n"
            ".#######\n"
            "########\n"
            ".#######\n");
}

// Whether fill_pieslice's definition puts pixel (x, y) of a w x h box in the
// slice, tested on its own: the rows' runs must agree with it everywhere.
bool in_slice_by_pixel(int w, int h, double start, double end, int x, int y) {
  double span = end - start;
  const bool full = span >= 360.0;
  if (!full) {
    span = std::fmod(span, 360.0);
    if (span < 0) span += 360.0;
    if (span == 0.0) return false;
  }
  const double cx = w / 2.0, cy = h / 2.0, rx = w / 2.0, ry = h / 2.0;
  const double dy = y - cy, px = x - cx;
  const double t = 1.0 - (dy * dy) / (ry * ry);
  if (t < 0) return false;
  const double half = rx * std::sqrt(t);
  if (x < std::ceil(cx - half - 1e-9) || x > std::floor(cx + half + 1e-9)) return false;
  if (full || (px == 0.0 && dy == 0.0)) return true;
  auto edge = [&](double deg, double& ex, double& ey) {
    ex = rx * std::cos(deg * M_PI / 180);
    ey = ry * std::sin(deg * M_PI / 180);
    const double l = std::hypot(ex, ey);
    ex /= l;
    ey /= l;
  };
  double ux, uy, vx, vy;
  edge(start, ux, uy);
  edge(start + span, vx, vy);
  const double tol = 1e-9 * (std::fabs(px) + std::fabs(dy));
  const bool after_u = ux * dy - uy * px >= -tol, before_v = px * vy - dy * vx >= -tol;
  return span <= 180.0 ? after_u && before_v : after_u || before_v;
}

TEST(MaskDraw, PieSliceRunsAgreeWithThePixelByPixelDefinition) {
  struct Box2 {
    int w, h;
  } boxes[] = {{101, 101}, {100, 100}, {8, 4}, {200, 100}, {61, 140}, {1, 1}, {2, 3}};
  // Edges on the axes and diagonals (where rows run along an edge), near
  // them, wrapping through 0, over half a turn, tiny and whole.
  const double slices[][2] = {{0, 90},     {-90, 45},  {135, 270},  {270, 90},   {10, 300},   {0, 360},
                              {-90, 180},  {0, 180},   {180, 360},  {-90, -89.9}, {44.99, 45.01}, {0, 1e-7},
                              {-135, 135}, {-120, 17.3}, {90, 450},  {359.5, 0.5}, {-225, 45},  {33.3, 33.3}};
  for (const Box2& b : boxes) {
    for (const auto& sl : slices) {
      Mask m(b.w, b.h);
      fill_pieslice(m, sl[0], sl[1], 255);
      int wrong = 0;
      for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x)
          wrong += (m.data[y * b.w + x] != 0) != in_slice_by_pixel(b.w, b.h, sl[0], sl[1], x, y);
      EXPECT_EQ(wrong, 0) << b.w << "x" << b.h << " " << sl[0] << ".." << sl[1];
      // The runs are disjoint, ordered and never empty.
      const std::vector<RowSpan> spans = pieslice_spans(b.w, b.h, sl[0], sl[1]);
      for (std::size_t i = 0; i < spans.size(); ++i) {
        EXPECT_LT(spans[i].x0, spans[i].x1);
        if (i > 0) {
          EXPECT_TRUE(spans[i - 1].y < spans[i].y || spans[i - 1].x1 < spans[i].x0);
        }
      }
    }
  }
}

TEST(Paste, SliceRunsCompositeAsTheMaskedPasteOfTheirPicture) {
  // A picture with a transparent band: the trimmed runs leave it out.
  Image pic(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      std::uint8_t* p = pic.pixel(x, y);
      p[0] = static_cast<std::uint8_t>(x * 6);
      p[1] = static_cast<std::uint8_t>(y * 8);
      p[2] = 7;
      p[3] = x < 25 ? static_cast<std::uint8_t>(40 + y * 7) : 0;
    }
  Image ground(60, 50);
  for (std::size_t i = 0; i < ground.rgba.size(); ++i) ground.rgba[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 7);
  for (const auto& sl : std::vector<std::array<double, 2>>{{-90, 45}, {0, 360}, {100, 170}, {-80, -10}, {20, 20}}) {
    SCOPED_TRACE(std::to_string(sl[0]) + ".." + std::to_string(sl[1]));
    Mask m(40, 30);
    fill_pieslice(m, sl[0], sl[1], 255);
    Image layer(40, 30), want = ground;
    paste_masked(layer, pic, 0, 0, m);
    alpha_composite(want, layer, 12, 9);

    std::vector<RowSpan> spans = pieslice_spans(40, 30, sl[0], sl[1]);
    const Box box = trim_spans(pic, spans);
    EXPECT_EQ(box, alpha_bounds(layer));
    for (const RowSpan& s : spans) {
      EXPECT_NE(pic.pixel(s.x0, s.y)[3], 0);
      EXPECT_NE(pic.pixel(s.x1 - 1, s.y)[3], 0);
    }
    Image got = ground;
    alpha_composite_spans(got, pic, spans, Box{0, 0, 40, 30}, 12, 9);
    EXPECT_EQ(got.rgba, want.rgba);
    // Within a part of the picture only that part is composited.
    const Box part{5, 4, 22, 17};
    Image got_part = ground, want_part = ground;
    alpha_composite(want_part, layer, part, 12 + part.x0, 9 + part.y0);
    alpha_composite_spans(got_part, pic, spans, part, 12 + part.x0, 9 + part.y0);
    EXPECT_EQ(got_part.rgba, want_part.rgba);
  }
  std::vector<RowSpan> off = {{3, 30, 40}, {5, -4, 0}, {40, 0, 10}};  // transparent or off the picture
  EXPECT_TRUE(trim_spans(pic, off).empty());
  EXPECT_TRUE(off.empty());
}

TEST(AngleSteps, AStepMovesTheFarthestPixelLessThanAPixelAndEighthsFallOnSteps) {
  for (const double radius : {0.5, 2.0, 8.0, 50.0, 151.3, 212.1, 1000.0}) {
    const AngleSteps steps = angle_steps(radius);
    const double step = 45.0 / steps.per_eighth;
    if (radius > 1) {
      const double pixel = std::atan(1.0 / radius) * 180.0 / M_PI;  // the turn that moves the farthest pixel by one
      EXPECT_LE(step, pixel + 1e-12) << radius;
      EXPECT_GE(step, pixel / 2) << radius;  // and not needlessly finer, or a cache would rarely hit
    } else {
      EXPECT_EQ(steps.per_eighth, 1);
    }
    for (const int eighths : {-16, -3, -1, 0, 1, 2, 4, 7, 8, 15, 16}) {
      const std::int64_t at = angle_step_of(eighths * 45.0, steps);
      EXPECT_EQ(angle_at_step(at, steps), eighths * 45.0) << radius << " " << eighths;
    }
    for (const double deg : {-300.0, -0.3, 0.2, 17.123, 89.99, 181.5, 359.9}) {
      EXPECT_LE(std::fabs(angle_at_step(angle_step_of(deg, steps), steps) - deg), step / 2 + 1e-9) << radius << " " << deg;
    }
  }
}

TEST(Composite, StraightAlphaSourceOver) {
  struct Case {
    Px dst, src, want;
  } cases[] = {
      {{10, 20, 30, 255}, {200, 100, 50, 255}, {200, 100, 50, 255}},
      {{10, 20, 30, 255}, {200, 100, 50, 0}, {10, 20, 30, 255}},
      {{0, 0, 0, 255}, {255, 255, 255, 128}, {128, 128, 128, 255}},
      {{0, 0, 0, 0}, {255, 0, 0, 128}, {255, 0, 0, 128}},
      // out_a = 128 + 128 * 127 / 255 = 191.75 -> 192; red 255 * 32640 / 48896 = 170.2
      {{0, 0, 255, 128}, {255, 0, 0, 128}, {170, 0, 85, 192}},
  };
  for (const auto& c : cases) {
    Image dst = one_pixel(c.dst);
    alpha_composite(dst, one_pixel(c.src), 0, 0);
    EXPECT_EQ(px_at(dst, 0, 0), c.want);
  }
}

TEST(Composite, AlphaBoundsAndOffsetComposite) {
  Image layer(10, 6);
  EXPECT_TRUE(alpha_bounds(layer).empty());
  layer.pixel(3, 2)[3] = 1;
  layer.pixel(7, 4)[3] = 200;
  layer.pixel(5, 5)[0] = 255;  // colour without alpha is invisible
  EXPECT_EQ(alpha_bounds(layer), (Box{3, 2, 8, 5}));
  EXPECT_EQ(alpha_bounds(layer, Box{4, 0, 10, 6}), (Box{7, 4, 8, 5}));

  Image frame(10, 6);
  for (std::size_t i = 0; i < frame.rgba.size(); ++i) frame.rgba[i] = 255;
  Image src(2, 2);
  for (std::size_t i = 0; i < src.rgba.size(); i += 4) src.rgba[i + 3] = 255;  // opaque black
  Box touched = alpha_composite(frame, src, Box{0, 0, 2, 2}, 9, 5);
  EXPECT_EQ(touched, (Box{9, 5, 10, 6}));
  EXPECT_EQ(px_at(frame, 9, 5), (Px{0, 0, 0, 255}));
  EXPECT_EQ(px_at(frame, 8, 5), (Px{255, 255, 255, 255}));
}

TEST(Composite, TransparentStretchesAreSkippedWithoutLosingAPixel) {
  // Visible pixels at every place within a group of four, alone and in pairs.
  for (const std::vector<int>& visible : std::vector<std::vector<int>>{{0}, {1}, {2}, {3}, {4}, {3, 4}, {7, 8}, {10}, {}}) {
    Image src(11, 1);
    for (int x : visible) {
      std::uint8_t* p = src.pixel(x, 0);
      p[0] = 200, p[1] = 10, p[2] = 60, p[3] = static_cast<std::uint8_t>(100 + x);
    }
    src.pixel(5, 0)[0] = 99;  // colour under zero alpha changes nothing
    Image dst(11, 1), want(11, 1);
    for (std::size_t i = 0; i < dst.rgba.size(); ++i) dst.rgba[i] = want.rgba[i] = static_cast<std::uint8_t>(30 + i);
    for (int x = 0; x < 11; ++x) {
      const std::uint8_t* s = src.pixel(x, 0);
      blend_over(want.pixel(x, 0), s[0], s[1], s[2], s[3]);
    }
    alpha_composite(dst, src, 0, 0);
    EXPECT_EQ(dst.rgba, want.rgba) << (visible.empty() ? -1 : visible[0]);
  }
}

// Every source alpha over opaque, translucent and transparent destinations, in
// every place within a group of four and at a row's ragged end, composites as
// the pixel-by-pixel blend does.
TEST(Composite, GroupsOfPixelsBlendAsOnePixelAtATime) {
  struct Case {
    const char* name;
    int width;
    int translucent_every;  // every n-th destination pixel has alpha below 255; 0: none
    bool transparent;       // the destination is transparent throughout
  } cases[] = {
      {"opaque", 256, 0, false},
      {"opaque, ragged end", 259, 0, false},
      {"one translucent pixel in places", 257, 7, false},
      {"transparent", 258, 0, true},
  };
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, static_cast<std::uint8_t>(seed >> 16); };
  for (const Case& c : cases) {
    Image src(c.width, 256), dst(c.width, 256);
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < c.width; ++x) {
        std::uint8_t* s = src.pixel(x, y);
        std::uint8_t* d = dst.pixel(x, y);
        for (int k = 0; k < 3; ++k) s[k] = next(), d[k] = next();
        s[3] = static_cast<std::uint8_t>((x + y) % 4 == 0 ? 0 : (x + y) % 4 == 1 ? 255 : y);  // every alpha in a column
        d[3] = c.transparent ? 0 : c.translucent_every && (x * 256 + y) % c.translucent_every == 0 ? next() : 255;
        if ((x + y) % 13 == 0) s[0] = s[1] = s[2] = x % 2 ? 255 : 0, d[0] = d[1] = d[2] = x % 2 ? 0 : 255;
      }
    }
    Image want = dst;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < c.width; ++x) {
        const std::uint8_t* s = src.pixel(x, y);
        blend_over(want.pixel(x, y), s[0], s[1], s[2], s[3]);
      }
    alpha_composite(dst, src, 0, 0);
    EXPECT_EQ(dst.rgba, want.rgba) << c.name;
    // Placed one pixel in, so groups of four start elsewhere on the destination.
    Image shifted_want = want, shifted = want;
    for (int y = 0; y < 256; ++y)
      for (int x = 1; x < c.width; ++x) {
        const std::uint8_t* s = src.pixel(x - 1, y);
        blend_over(shifted_want.pixel(x, y), s[0], s[1], s[2], s[3]);
      }
    alpha_composite(shifted, src, 1, 0);
    EXPECT_EQ(shifted.rgba, shifted_want.rgba) << c.name << ", shifted";
  }
}

// A colour through coverage onto transparent, translucent and opaque pixels,
// with coverage and ink alphas that round to nothing, in every place within a
// group of four and at a row's ragged end, blends as one pixel at a time does.
TEST(Composite, ColourThroughCoverageBlendsAsOnePixelAtATime) {
  struct Case {
    const char* name;
    std::uint8_t ink_alpha;
    int drawn_every;  // every n-th destination pixel already drawn (not transparent); 0: none
  } cases[] = {
      {"opaque ink on a clear layer", 255, 0},
      {"faint ink: small coverage gives alpha 0", 1, 0},
      {"half ink over pixels drawn before", 128, 5},
      {"opaque ink over pixels drawn before", 255, 3},
  };
  std::uint32_t seed = 99;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, static_cast<std::uint8_t>(seed >> 16); };
  for (const Case& c : cases) {
    const std::uint8_t ink[4] = {200, 30, 90, c.ink_alpha};
    for (int n : {0, 1, 3, 4, 7, 8, 67}) {
      std::vector<std::uint8_t> coverage(static_cast<std::size_t>(n));
      for (int x = 0; x < n; ++x) coverage[x] = x % 6 == 0 ? 0 : x % 6 == 1 ? 255 : x % 6 == 2 ? 1 : next();
      std::vector<std::uint8_t> got(4 * static_cast<std::size_t>(n) + 4, 0);
      for (int x = 0; c.drawn_every && x < n; x += c.drawn_every) {
        for (int k = 0; k < 3; ++k) got[4 * x + k] = next();
        got[4 * x + 3] = x % 2 ? 255 : next() | 1;
      }
      got[4 * n] = 77;  // past the row: untouched
      std::vector<std::uint8_t> want = got;
      for (int x = 0; x < n; ++x) {
        if (coverage[x]) blend_over(&want[4 * x], ink[0], ink[1], ink[2], div255(coverage[x] * ink[3]));
      }
      blend_colour_row(got.data(), coverage.data(), n, ink);
      EXPECT_EQ(got, want) << c.name << ", " << n << " pixels";
    }
  }
}

TEST(Rotate, QuarterTurnsAreExactAndCanvasGrows) {
  Image img(4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      std::uint8_t* p = img.pixel(x, y);
      p[0] = static_cast<std::uint8_t>(x * 60);
      p[1] = static_cast<std::uint8_t>(y * 200);
      p[3] = 255;
    }
  EXPECT_EQ(rotate_bicubic(img, 0).rgba, img.rgba);

  Image r = rotate_bicubic(img, 90);  // clockwise: the left column becomes the top row
  ASSERT_EQ(r.width, 2);
  ASSERT_EQ(r.height, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(px_at(r, x, y), px_at(img, y, 1 - x)) << x << "," << y;

  // Odd sides: a quarter turn is still an exact transpose, no row or column more.
  Image odd(9, 60);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 9; ++x) {
      std::uint8_t* p = odd.pixel(x, y);
      p[0] = static_cast<std::uint8_t>(x * 25);
      p[1] = static_cast<std::uint8_t>(y * 4);
      p[2] = static_cast<std::uint8_t>((x * 7 + y) % 256);
      p[3] = static_cast<std::uint8_t>(100 + x);
    }
  struct Turn {
    double degrees;
    int width, height;
    int (*src_x)(int x, int y);
    int (*src_y)(int x, int y);
  };
  const Turn turns[] = {
      {90, 60, 9, [](int, int y) { return y; }, [](int x, int) { return 59 - x; }},
      {180, 9, 60, [](int x, int) { return 8 - x; }, [](int, int y) { return 59 - y; }},
      {270, 60, 9, [](int, int y) { return 8 - y; }, [](int x, int) { return x; }},
      {-90, 60, 9, [](int, int y) { return 8 - y; }, [](int x, int) { return x; }},
      {450, 60, 9, [](int, int y) { return y; }, [](int x, int) { return 59 - x; }},
      {360, 9, 60, [](int x, int) { return x; }, [](int, int y) { return y; }},
  };
  for (const Turn& t : turns) {
    const Image r = rotate_bicubic(odd, t.degrees);
    ASSERT_EQ(r.width, t.width) << t.degrees;
    ASSERT_EQ(r.height, t.height) << t.degrees;
    EXPECT_EQ(rotated_size(9, 60, t.degrees), std::make_pair(t.width, t.height)) << t.degrees;
    int wrong = 0;
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) wrong += px_at(r, x, y) != px_at(odd, t.src_x(x, y), t.src_y(x, y));
    EXPECT_EQ(wrong, 0) << t.degrees;
  }

  Image square(20, 20);
  for (std::size_t i = 0; i < square.rgba.size(); ++i) square.rgba[i] = 255;
  Image d = rotate_bicubic(square, 45);
  // Corners reach 10 -+ 14.14: floor(-4.14) .. ceil(24.14) is 30 pixels.
  EXPECT_EQ(d.width, 30);
  EXPECT_EQ(d.height, 30);
  EXPECT_EQ(px_at(d, 0, 0)[3], 0);
  EXPECT_EQ(px_at(d, 29, 29)[3], 0);
  EXPECT_EQ(px_at(d, 15, 15), (Px{255, 255, 255, 255}));
  EXPECT_EQ(px_at(d, 15, 1)[3], 255);  // the top corner of the diamond
}

TEST(Rotate, AnOpaquePictureCoversExactlyThePixelsWhoseCentresTurnBackIntoIt) {
  // Each row of the output is settled as one run: no pixel at a run's ends
  // may be lost or added, at any angle.
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{20, 20}, {16, 100}, {9, 60}, {1, 7}, {33, 2}}) {
    Image pic(w, h);
    for (std::size_t i = 0; i < pic.rgba.size(); i += 4) {
      pic.rgba[i] = static_cast<std::uint8_t>(i % 251);
      pic.rgba[i + 3] = 255;
    }
    for (const double deg : {0.5, 10.0, 30.0, 45.0, 89.9, 91.0, 135.0, 200.0, -17.0, 271.3, 359.0}) {
      const Image r = rotate_bicubic(pic, deg);
      const double t = deg * M_PI / 180.0, co = std::cos(t), si = std::sin(t);
      int wrong = 0;
      for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
          // The output centre, turned back counter-clockwise about the centres.
          const double ox = x + 0.5 - r.width / 2.0, oy = y + 0.5 - r.height / 2.0;
          const double sx = co * ox + si * oy + w / 2.0, sy = -si * ox + co * oy + h / 2.0;
          const double margin = std::min({sx, w - sx, sy, h - sy});
          if (std::fabs(margin) < 1e-6) continue;  // on an edge: either is right
          const std::uint8_t a = r.pixel(x, y)[3];
          wrong += margin > 0 ? a != 255 : a != 0;
        }
      EXPECT_EQ(wrong, 0) << w << "x" << h << " at " << deg;
    }
  }
}

}  // namespace
}  // namespace cs::raster
