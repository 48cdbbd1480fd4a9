#include "device/protocol.h"
#include "device/damage_encoder.h"
#include "device/rgb565.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace cs::device {
namespace {

raster::Image frame_filled(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  raster::Image img(raster::kFrameWidth, raster::kFrameHeight);
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = r;
    img.rgba[i + 1] = g;
    img.rgba[i + 2] = b;
    img.rgba[i + 3] = a;
  }
  return img;
}

struct ColourCase {
  const char* name;
  std::array<std::uint8_t, 4> rgba;
  std::array<std::uint8_t, 2> wire;
};

TEST(Rgb565, ColoursBecomeLittleEndianRgb565WithLowBitsCut) {
  const ColourCase cases[] = {
      {"white", {255, 255, 255, 255}, {0xFF, 0xFF}},
      {"red", {255, 0, 0, 255}, {0x00, 0xF8}},
      {"green", {0, 255, 0, 255}, {0xE0, 0x07}},
      {"blue", {0, 0, 255, 255}, {0x1F, 0x00}},
      {"low bits only", {7, 3, 7, 255}, {0x00, 0x00}},
      {"transparent red keeps its colour", {255, 0, 0, 0}, {0x00, 0xF8}},
      {"mixed", {0x12, 0x34, 0x56, 128}, {0xAA, 0x11}},  // 00010 001101 01010
  };
  raster::Image img(raster::kFrameWidth, raster::kFrameHeight);
  // Each colour at its own spot, one of them straddling a block boundary.
  const int xs[] = {0, 23, 500, 959, 1, 2, 3};
  const int ys[] = {0, 0, 200, 375, 0, 0, 0};
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    std::copy(cases[k].rgba.begin(), cases[k].rgba.end(), img.pixel(xs[k], ys[k]));
  }
  const Bytes enc = convert_image_to_rgb565(img);
  ASSERT_EQ(enc.size(), kFrameBytes);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    std::size_t at = 2 * (static_cast<std::size_t>(raster::kFrameWidth) * ys[k] + xs[k]);
    EXPECT_EQ(enc[at], cases[k].wire[0]) << cases[k].name;
    EXPECT_EQ(enc[at + 1], cases[k].wire[1]) << cases[k].name;
  }
}

// Runs of every length from every starting pixel of a group encode as the
// pixel-by-pixel formula does, the bytes past the run untouched.
TEST(Rgb565, EveryRunLengthAndStartEncodesPixelByPixel) {
  std::vector<std::uint8_t> rgba(4 * 64);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 151 + 7);
  for (std::size_t start = 0; start < 8; ++start) {
    for (std::size_t n = 0; n + start <= 64; ++n) {
      std::vector<std::uint8_t> got(2 * n + 2, 0xEE);
      encode_rgb565(rgba.data() + 4 * start, got.data(), n);
      std::vector<std::uint8_t> want(2 * n + 2, 0xEE);
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = &rgba[4 * (start + i)];
        const unsigned v = (p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3;
        want[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        want[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
      }
      ASSERT_EQ(got, want) << "start " << start << ", " << n << " pixels";
    }
  }
}

TEST(Rgb565, OnePixelChangesOneBlockOrTwoAtABoundary) {
  const raster::Image base = frame_filled(10, 20, 30);
  DamageEncoder encoder;
  encoder.update(base, whole_frame());
  struct Case {
    int x, y;
    std::vector<std::size_t> blocks;
  };
  const Case cases[] = {
      {0, 0, {0}},
      {23, 0, {0, 1}},  // bytes 46 and 47
      {22, 0, {0}},
      {24, 0, {1}},
      {959, 375, {kBlockCount - 1}},
  };
  for (const auto& c : cases) {
    raster::Image img = base;
    std::fill_n(img.pixel(c.x, c.y), 3, std::uint8_t{255});
    EXPECT_EQ(encoder.update(img, whole_frame()), c.blocks) << "pixel " << c.x << "," << c.y;
    encoder.update(base, whole_frame());
  }
}

TEST(Rgb565, RejectsFramesOfAnotherSize) {
  EXPECT_THROW(convert_image_to_rgb565(raster::Image(960, 375)), std::invalid_argument);
  EXPECT_THROW(convert_image_to_rgb565(raster::Image()), std::invalid_argument);
  raster::Image short_buffer(raster::kFrameWidth, raster::kFrameHeight);
  short_buffer.rgba.resize(100);
  EXPECT_THROW(convert_image_to_rgb565(short_buffer), std::invalid_argument);
}

TEST(Protocol, OffsetTableAndCommandBytes) {
  IndexBytesList list = make_index_bytes_list();
  ASSERT_EQ(list.size(), kBlockCount);
  EXPECT_EQ(list[0], (std::array<std::uint8_t, 4>{0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(list[1], (std::array<std::uint8_t, 4>{0x2F, 0x00, 0x00, 0x00}));
  EXPECT_EQ(list[kBlockCount - 1], (std::array<std::uint8_t, 4>{0xD1, 0x03, 0x0B, 0x00}));

  EXPECT_EQ(bytes_from_hex(kHeaderStartHex),
            (Bytes{0xAA, 0x55, 0xAA, 0x55, 0x05, 0, 0, 0, 0x04, 0x00, 0x0F, 0x2F, 0x00, 0x04, 0x0B, 0x00}));
  EXPECT_EQ(bytes_from_hex("aa55"), (Bytes{0xAA, 0x55}));
  EXPECT_EQ(to_hex(bytes_from_hex(kScreenOnHex)), "aa55aa550b000000");
  EXPECT_THROW(bytes_from_hex("AA5"), std::invalid_argument);
  EXPECT_THROW(bytes_from_hex("ZZ"), std::invalid_argument);
}

}  // namespace
}  // namespace cs::device
