#include "playback/background_cache.h"

#include "raster/decode.h"
#include "support/png_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace cs::playback {
namespace {

namespace fs = std::filesystem;

using test::write_png;

TEST(BackgroundCache, ScalesToTheFrameFollowsRewritesAndEvictsByBytes) {
  test::TempDir dir;
  // Room for two scaled backgrounds, not three.
  BackgroundCache cache(2 * (raster::kFrameWidth * raster::kFrameHeight * 4 + 4096));
  write_png(dir / "small.png", 96, 40, 200, 100, 50);
  auto small = cache.scaled_background(dir / "small.png");
  ASSERT_EQ(small->width, raster::kFrameWidth);
  ASSERT_EQ(small->height, raster::kFrameHeight);
  const std::uint8_t* p = small->pixel(500, 200);
  EXPECT_EQ(p[0], 200);
  EXPECT_EQ(p[1], 100);
  EXPECT_EQ(p[2], 50);
  EXPECT_EQ(p[3], 255);

  // Served from the cache while the file stays as it was.
  EXPECT_EQ(cache.scaled_background(dir / "small.png"), small);
  EXPECT_EQ(cache.size(), 1u);

  // Replaced under the same name: the new picture shows at once.
  const auto written = fs::last_write_time(dir / "small.png");
  write_png(dir / "small.png", 96, 40, 0, 0, 0);
  fs::last_write_time(dir / "small.png", written + std::chrono::seconds(1));  // a later upload
  EXPECT_EQ(cache.scaled_background(dir / "small.png")->pixel(0, 0)[0], 0);

  write_png(dir / "b.png", 960, 376, 1, 2, 3);
  write_png(dir / "c.png", 960, 376, 4, 5, 6);
  cache.scaled_background(dir / "b.png");
  cache.scaled_background(dir / "c.png");  // evicts small.png, the least recently used
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_LE(cache.bytes(), 2u * (raster::kFrameWidth * raster::kFrameHeight * 4 + 4096));
  EXPECT_EQ(cache.scaled_background(dir / "small.png")->pixel(0, 0)[0], 0);

  EXPECT_THROW(cache.scaled_background(dir / "missing.png"), std::exception);
}

}  // namespace
}  // namespace cs::playback
