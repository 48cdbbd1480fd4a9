#include "raster/decode.h"
#include "raster/resize.h"
#include "support/picture_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace cs::raster {
namespace {

Image gradient(int w, int h) {
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.pixel(x, y);
      p[0] = static_cast<std::uint8_t>(x * 40);
      p[1] = static_cast<std::uint8_t>(y * 60);
      p[2] = static_cast<std::uint8_t>(x * y);
      p[3] = static_cast<std::uint8_t>(255 - x * 10);
    }
  return img;
}

TEST(Decode, PngRgbaReadsBackExactly) {
  Image img = gradient(5, 3);
  Image back = decode_image(test::encode_png_rgba(img));
  ASSERT_EQ(back.width, 5);
  ASSERT_EQ(back.height, 3);
  EXPECT_EQ(back.rgba, img.rgba);
}

TEST(Decode, PalettePngTransparencyBecomesAlpha) {
  // Entry 0 fully transparent, 1 half, 2 has no tRNS entry and so is opaque.
  std::string bytes = test::encode_png_palette(3, 1, {0, 1, 2}, {10, 20, 30, 40, 50, 60, 70, 80, 90}, {0, 128});
  Image img = decode_image(bytes);
  ASSERT_EQ(img.width, 3);
  std::vector<std::uint8_t> want = {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255};
  EXPECT_EQ(img.rgba, want);
}

TEST(Decode, JpegIsOpaqueAndClose) {
  Image img(16, 8);
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = 200;
    img.rgba[i + 1] = 100;
    img.rgba[i + 2] = 50;
    img.rgba[i + 3] = 255;
  }
  Image back = decode_image(test::encode_jpeg(img));
  ASSERT_EQ(back.width, 16);
  ASSERT_EQ(back.height, 8);
  for (std::size_t i = 0; i < back.rgba.size(); i += 4) {
    EXPECT_NEAR(back.rgba[i], 200, 3);
    EXPECT_NEAR(back.rgba[i + 1], 100, 3);
    EXPECT_NEAR(back.rgba[i + 2], 50, 3);
    EXPECT_EQ(back.rgba[i + 3], 255);
  }
}

TEST(Decode, HostileAndBrokenPicturesAreRefusedWithAReason) {
  std::string png = test::encode_png_rgba(gradient(4, 4));
  std::string huge_png = test::png_declaring_size(png, 100000, 100000);

  std::string jpeg = test::encode_jpeg(gradient(8, 8));
  std::string huge_jpeg = jpeg;
  std::size_t sof = huge_jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  huge_jpeg[sof + 5] = huge_jpeg[sof + 6] = huge_jpeg[sof + 7] = huge_jpeg[sof + 8] = static_cast<char>(0xFE);

  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"huge png", huge_png, "too large"},
      {"huge jpeg", huge_jpeg, "too large"},
      {"truncated png", png.substr(0, png.size() / 2), "PNG picture cannot be read"},
      {"truncated jpeg", jpeg.substr(0, jpeg.size() / 2), "JPEG picture cannot be read"},
      {"not a picture", "RIFF....AVI LIST", "not recognised"},
      {"truncated gif", "GIF89a....", "not a GIF file"},
      {"empty", "", "empty"},
  };
  for (const auto& c : cases) {
    try {
      decode_image(c.bytes);
      ADD_FAILURE() << c.name << " decoded";
    } catch (const RasterError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST(Decode, FileReading) {
  auto dir = std::filesystem::temp_directory_path() / ("decode_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Image img = gradient(3, 2);
  test::write_bytes((dir / "a.png").string(), test::encode_png_rgba(img));
  EXPECT_EQ(decode_image_file(dir / "a.png").rgba, img.rgba);
  EXPECT_THROW(decode_image_file(dir / "missing.png"), RasterError);
  EXPECT_THROW(decode_image_file(dir), RasterError);
  std::filesystem::remove_all(dir);
}

TEST(Resize, SameSizeIsIdentityAndFlatStaysFlat) {
  Image img = gradient(6, 5);
  for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
  EXPECT_EQ(resize_lanczos(img, 6, 5).rgba, img.rgba);

  Image flat(7, 3);
  for (std::size_t i = 0; i < flat.rgba.size(); i += 4) {
    flat.rgba[i] = 12;
    flat.rgba[i + 1] = 130;
    flat.rgba[i + 2] = 250;
    flat.rgba[i + 3] = 255;
  }
  for (auto [w, h] : {std::pair{20, 11}, {3, 2}, {1, 1}, {960, 376}}) {
    Image out = resize_lanczos(flat, w, h);
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
      ASSERT_EQ(out.rgba[i], 12);
      ASSERT_EQ(out.rgba[i + 1], 130);
      ASSERT_EQ(out.rgba[i + 2], 250);
      ASSERT_EQ(out.rgba[i + 3], 255);
    }
  }
}

TEST(Resize, TransparentPixelsLendNoColourAndHalvingAverages) {
  Image img(4, 1);  // red opaque | green fully transparent
  for (int x = 0; x < 2; ++x) {
    img.pixel(x, 0)[0] = 255;
    img.pixel(x, 0)[3] = 255;
  }
  for (int x = 2; x < 4; ++x) img.pixel(x, 0)[1] = 255;
  Image up = resize_lanczos(img, 16, 1);
  for (int x = 0; x < 16; ++x) {
    const std::uint8_t* p = up.pixel(x, 0);
    if (p[3] > 0) {
      EXPECT_EQ(p[1], 0) << x;
    }
  }

  Image stripes(8, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) {
      std::uint8_t v = (x % 2) ? 255 : 0;
      std::uint8_t* p = stripes.pixel(x, y);
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  // Lanczos is not a box filter: the stripes come out near mid-grey, not exactly.
  Image half = resize_lanczos(stripes, 4, 2);
  for (int x = 1; x < 3; ++x) EXPECT_NEAR(half.pixel(x, 0)[0], 128, 10);
}

}  // namespace
}  // namespace cs::raster
