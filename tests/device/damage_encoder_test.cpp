#include "device/damage_encoder.h"

#include "device/rgb565.h"
#include "raster/paste.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace cs::device {
namespace {

raster::Image noise(std::uint32_t seed) {
  raster::Image img(raster::kFrameWidth, raster::kFrameHeight);
  std::mt19937 rng(seed);
  for (auto& b : img.rgba) b = static_cast<std::uint8_t>(rng());
  return img;
}

// The blocks a full encode and comparison would send.
std::vector<std::size_t> full_changes(const raster::Image& before, const raster::Image& after) {
  const Bytes a = convert_image_to_rgb565(before), b = convert_image_to_rgb565(after);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    if (!std::equal(&a[i * kBlockSize], &a[(i + 1) * kBlockSize], &b[i * kBlockSize])) out.push_back(i);
  }
  return out;
}

TEST(DamageEncoder, MatchesAFullEncodeAndCompare) {
  const raster::Image background = noise(1);
  DamageEncoder enc;
  EXPECT_EQ(enc.update(background, {}).size(), kBlockCount);  // the first frame is sent whole
  EXPECT_EQ(enc.bytes(), convert_image_to_rgb565(background));

  raster::Image previous = background;
  struct Step {
    std::vector<raster::Box> boxes;
    bool unchanged = false;  // drawn with the background itself
  } steps[] = {
      {{raster::Box{23, 0, 24, 1}}},                             // pixel 23 straddles blocks 0 and 1
      {{raster::Box{0, 0, 960, 2}, raster::Box{900, 370, 960, 376}}},    // whole rows, the last block
      {{raster::Box{100, 100, 300, 140}, raster::Box{500, 50, 520, 300}}},
      {{}},                                              // nothing drawn: nothing sent
      {{raster::Box{-10, -10, 5, 5}}},                           // clipped to the screen
      {{raster::Box{0, 100, 960, 200}}},                         // thousands of blocks in a row
      {{raster::Box{0, 100, 960, 200}, raster::Box{30, 300, 700, 310}}, true},  // restored rows, and damage where nothing changed
      {{raster::Box{10, 50, 11, 350}, raster::Box{0, 375, 960, 376}}},  // one column; the last row
  };
  for (std::size_t s = 0; s < std::size(steps); ++s) {
    raster::Image frame = background;
    const raster::Image paint = steps[s].unchanged ? background : noise(static_cast<std::uint32_t>(10 + s));
    for (const raster::Box& b : steps[s].boxes) raster::copy_region(frame, paint, b);
    // Damage: what was drawn now and what was drawn before (restored to the background).
    std::vector<raster::Box> damage = steps[s].boxes;
    if (s > 0) {
      for (const raster::Box& b : steps[s - 1].boxes) raster::add_disjoint(damage, b);
    }
    EXPECT_EQ(enc.update(frame, damage), full_changes(previous, frame)) << "step " << s;
    EXPECT_EQ(enc.bytes(), convert_image_to_rgb565(frame)) << "step " << s;
    previous = frame;
  }
  enc.reset();
  EXPECT_EQ(enc.update(previous, {}).size(), kBlockCount);
}

TEST(Boxes, DisjointListMergesOverlaps) {
  std::vector<raster::Box> boxes;
  raster::add_disjoint(boxes, raster::Box{0, 0, 10, 10});
  raster::add_disjoint(boxes, raster::Box{20, 0, 30, 10});
  raster::add_disjoint(boxes, raster::Box{10, 0, 20, 10});  // touching, not overlapping: kept apart
  EXPECT_EQ(boxes.size(), 3u);
  raster::add_disjoint(boxes, raster::Box{5, 5, 25, 6});  // overlaps all three
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], (raster::Box{0, 0, 30, 10}));
  raster::add_disjoint(boxes, raster::Box{});
  EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
}  // namespace cs::device
