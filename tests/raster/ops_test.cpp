#include "raster/composite.h"
#include "raster/mask_draw.h"
#include "raster/paste.h"
#include "raster/rotate.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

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

}  // namespace
}  // namespace cs::raster
