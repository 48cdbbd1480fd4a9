#include "platform/tray_image.h"
#include "raster/decode.h"
#include "raster/ico_decode.h"

#include "support/picture_files.h"
#include "support/temp_dir.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <array>

namespace cs::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_text;

using test::put_le16;
using test::put_le32;

// A bitmap entry: header, palette (BGRX), colour rows and mask rows as given
// (bottom row first, each padded to four bytes by the caller).
std::string dib(int w, int h, int bits, const std::string& palette, const std::string& rows, const std::string& mask) {
  std::string d;
  put_le32(d, 40);
  put_le32(d, static_cast<std::uint32_t>(w));
  put_le32(d, static_cast<std::uint32_t>(h * 2));
  put_le16(d, 1);
  put_le16(d, static_cast<std::uint32_t>(bits));
  put_le32(d, 0);
  put_le32(d, static_cast<std::uint32_t>(rows.size() + mask.size()));
  put_le32(d, 0);
  put_le32(d, 0);
  put_le32(d, static_cast<std::uint32_t>(palette.size() / 4));
  put_le32(d, 0);
  return d + palette + rows + mask;
}

// An icon file of the given entries (width, height, data).
std::string ico(const std::vector<std::tuple<int, int, std::string>>& entries) {
  std::string out;
  put_le16(out, 0);
  put_le16(out, 1);
  put_le16(out, static_cast<std::uint32_t>(entries.size()));
  std::size_t at = 6 + 16 * entries.size();
  for (const auto& [w, h, data] : entries) {
    out.push_back(static_cast<char>(w & 0xFF));
    out.push_back(static_cast<char>(h & 0xFF));
    out.append("\0\0", 2);
    put_le16(out, 1);
    put_le16(out, 32);
    put_le32(out, static_cast<std::uint32_t>(data.size()));
    put_le32(out, static_cast<std::uint32_t>(at));
    at += data.size();
  }
  for (const auto& e : entries) out += std::get<2>(e);
  return out;
}

using Px = std::array<int, 4>;
Px px(const raster::Image& img, int x, int y) {
  const std::uint8_t* p = img.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

TEST(IcoDecode, BitmapDepthsMaskAndEntryChoice) {
  // 2 x 2 pictures; rows are stored bottom-up. Mask rows: 1 = transparent.
  const std::string mask_top_left = std::string("\x00\x00\x00\x00", 4) + std::string("\x80\x00\x00\x00", 4);
  const std::string no_mask(8, '\0');
  // 32 bits with alpha: bottom row blue (a 255), white (a 128); top row red (a 0), green (a 255).
  const std::string rows32 = std::string("\xFF\x00\x00\xFF\xFF\xFF\xFF\x80", 8) +
                             std::string("\x00\x00\xFF\x00\x00\xFF\x00\xFF", 8);
  // 24 bits: rows padded from 6 to 8 bytes.
  const std::string rows24 = std::string("\xFF\x00\x00\xFF\xFF\xFF\0\0", 8) + std::string("\x00\x00\xFF\x00\xFF\x00\0\0", 8);
  // 1 bit: palette black, yellow; bottom row "01", top row "10".
  const std::string palette1 = std::string("\x00\x00\x00\x00\x00\xFF\xFF\x00", 8);
  const std::string rows1 = std::string("\x40\0\0\0", 4) + std::string("\x80\0\0\0", 4);
  // 4 bits: palette of 3, bottom row "2 1", top row "0 2".
  const std::string palette4 = std::string("\x10\x20\x30\x00\x00\x00\xFF\x00\xFF\x00\x00\x00", 12);
  const std::string rows4 = std::string("\x21\0\0\0", 4) + std::string("\x02\0\0\0", 4);

  struct Case {
    std::string name;
    std::string file;
    Px top_left, top_right, bottom_left, bottom_right;
  } cases[] = {
      {"32 bits with alpha ignores the mask", ico({{2, 2, dib(2, 2, 32, "", rows32, mask_top_left)}}),
       {255, 0, 0, 0}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 128}},
      {"32 bits without alpha takes the mask", ico({{2, 2, dib(2, 2, 32, "", std::string(16, '\0'), mask_top_left)}}),
       {0, 0, 0, 0}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}},
      {"24 bits", ico({{2, 2, dib(2, 2, 24, "", rows24, mask_top_left)}}),
       {255, 0, 0, 0}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}},
      {"1 bit palette", ico({{2, 2, dib(2, 2, 1, palette1, rows1, no_mask)}}),
       {255, 255, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {255, 255, 0, 255}},
      {"4 bit palette", ico({{2, 2, dib(2, 2, 4, palette4, rows4, no_mask)}}),
       {0x30, 0x20, 0x10, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}, {255, 0, 0, 255}},
      {"largest entry wins", ico({{1, 1, dib(1, 1, 24, "", std::string(4, '\0'), std::string(4, '\0'))},
                                  {2, 2, dib(2, 2, 24, "", rows24, no_mask)}}),
       {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    raster::Image img = raster::decode_ico(c.file);
    ASSERT_EQ(img.width, 2);
    ASSERT_EQ(img.height, 2);
    EXPECT_EQ(px(img, 0, 0), c.top_left);
    EXPECT_EQ(px(img, 1, 0), c.top_right);
    EXPECT_EQ(px(img, 0, 1), c.bottom_left);
    EXPECT_EQ(px(img, 1, 1), c.bottom_right);
  }

  raster::Image rgba(3, 1);
  rgba.rgba = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  raster::Image from_png = raster::decode_ico(ico({{3, 1, test::encode_png_rgba(rgba)}}));
  EXPECT_EQ(from_png.rgba, rgba.rgba);
}

TEST(IcoDecode, RefusesDamagedFiles) {
  const std::string rows24(16, '\0');
  const std::string good = ico({{2, 2, dib(2, 2, 24, "", rows24, std::string(8, '\0'))}});
  const std::string cases[] = {
      "",
      "not an icon at all",
      ico({}),
      good.substr(0, 20),                                     // directory cut short
      good.substr(0, good.size() - 20),                       // entry outside the file
      ico({{2, 2, dib(2, 2, 24, "", rows24.substr(0, 4), "")}}),  // pixels cut short
      ico({{2, 2, dib(2, 2, 16, "", rows24, "")}}),           // unsupported depth
      ico({{2, 2, dib(5000, 2, 24, "", rows24, "")}}),        // absurd width
  };
  for (const auto& bytes : cases) {
    EXPECT_THROW(raster::decode_ico(bytes), raster::RasterError) << bytes.size();
  }
}

TEST(TrayImage, ShippedIconScaledOrRedSquareWithItsMessage) {
  TempDir tmp;
  const fs::path shipped = fs::path(build_paths::source_dir) / "resources" / "static" / "images";
  testing::internal::CaptureStdout();
  raster::Image icon = create_image(shipped);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(icon.width, 16);
  ASSERT_EQ(icon.height, 16);

  // A 32 x 32 picture is scaled to 16 x 16.
  raster::Image big(32, 32);
  for (std::size_t i = 0; i < big.rgba.size(); i += 4) big.rgba[i + 1] = big.rgba[i + 3] = 255;
  test::write_bytes((tmp / "big.ico").string(), ico({{32, 32, test::encode_png_rgba(big)}}));
  testing::internal::CaptureStdout();
  raster::Image scaled = create_image(tmp.path(), "big.ico");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(scaled.width, 16);
  EXPECT_EQ(px(scaled, 8, 8), (Px{0, 255, 0, 255}));

  write_text(tmp / "broken.ico", std::string("\0\0\1\0\1\0", 6));
  struct Case {
    std::string name, printed_prefix;
  } cases[] = {
      {"icon.ico", "图标文件 icon.ico 未找到，使用默认图标\n"},
      {"broken.ico", "加载图标失败: "},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    raster::Image red = create_image(tmp.path(), c.name);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind(c.printed_prefix, 0), 0u) << printed;
    ASSERT_EQ(red.width, 16);
    ASSERT_EQ(red.height, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(px(red, x, y), (Px{255, 0, 0, 255}));
  }
}

}  // namespace
}  // namespace cs::platform
