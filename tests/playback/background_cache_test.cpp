#include "playback/background_cache.h"

#include "raster/decode.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <png.h>

namespace cs {
namespace {

namespace fs = std::filesystem;

void write_png(const fs::path& path, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0; i < pixels.size(); i += 3) {
    pixels[i] = r;
    pixels[i + 1] = g;
    pixels[i + 2] = b;
  }
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr));
}

TEST(BackgroundCache, ScalesToTheFrameAndServesCachedEntriesUntilEvicted) {
  test::TempDir dir;
  BackgroundCache cache(2);
  write_png(dir / "small.png", 96, 40, 200, 100, 50);
  auto small = cache.get_cached_image2(dir / "small.png");
  ASSERT_EQ(small->width, kFrameWidth);
  ASSERT_EQ(small->height, kFrameHeight);
  const std::uint8_t* p = small->pixel(500, 200);
  EXPECT_EQ(p[0], 200);
  EXPECT_EQ(p[1], 100);
  EXPECT_EQ(p[2], 50);
  EXPECT_EQ(p[3], 255);

  // Replaced under the same name: the cached picture keeps showing.
  write_png(dir / "small.png", 96, 40, 0, 0, 0);
  EXPECT_EQ(cache.get_cached_image2(dir / "small.png")->pixel(0, 0)[0], 200);

  write_png(dir / "b.png", 960, 376, 1, 2, 3);
  write_png(dir / "c.png", 960, 376, 4, 5, 6);
  cache.get_cached_image2(dir / "b.png");
  cache.get_cached_image2(dir / "c.png");  // evicts small.png, the least recently used
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.get_cached_image2(dir / "small.png")->pixel(0, 0)[0], 0);

  EXPECT_THROW(cache.get_cached_image2(dir / "missing.png"), std::exception);
}

}  // namespace
}  // namespace cs
