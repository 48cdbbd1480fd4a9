// BMP, GIF and WebP pictures (imported panels may carry them): pixel-exact
// reads of small files written here (BMP and GIF byte by byte, WebP by the
// library's encoder), and refusals of damaged ones.
#include "raster/decode.h"
#include "support/picture_files.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <random>
#include <utility>

namespace cs::raster {
namespace {

using Px = std::array<int, 4>;
Px px(const Image& img, int x, int y) {
  const std::uint8_t* p = img.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

using test::put_le16;
using test::put_le32;

// ------------------------------------------------------------------ BMP

struct Bmp {
  int width, height;  // negative height: rows stored top-down
  int bits;
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> masks;  // after a 40-byte header (3) or in a 56-byte one (4)
  std::string palette;               // BGRA entries
  std::vector<std::string> rows;     // in storage order, unpadded
};

std::string bmp_file(const Bmp& b) {
  const std::uint32_t header = b.masks.size() == 4 ? 56 : 40;
  std::string info;
  put_le32(info, header);
  put_le32(info, static_cast<std::uint32_t>(b.width));
  put_le32(info, static_cast<std::uint32_t>(b.height));
  put_le16(info, 1);
  put_le16(info, static_cast<std::uint32_t>(b.bits));
  put_le32(info, b.compression);
  put_le32(info, 0);  // image size
  put_le32(info, 2835);
  put_le32(info, 2835);
  put_le32(info, static_cast<std::uint32_t>(b.palette.size() / 4));
  put_le32(info, 0);
  for (std::uint32_t m : b.masks) put_le32(info, m);
  info += b.palette;
  std::string pixels;
  for (const std::string& row : b.rows) {
    pixels += row;
    pixels.append((4 - row.size() % 4) % 4, '\0');
  }
  std::string file = "BM";
  put_le32(file, static_cast<std::uint32_t>(14 + info.size() + pixels.size()));
  put_le32(file, 0);
  put_le32(file, static_cast<std::uint32_t>(14 + info.size()));
  return file + info + pixels;
}

TEST(BmpDecode, EveryDepthReadsExactly) {
  const std::string palette = std::string("\x10\x20\x30\x00", 4) + std::string("\xFF\x00\x00\x00", 4) +
                              std::string("\x00\xFF\x00\x00", 4) + std::string("\x00\x00\xFF\x00", 4);
  struct Case {
    const char* name;
    Bmp bmp;
    Px top_left, top_right, bottom_left, bottom_right;
  };
  const Px red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, dark{0x30, 0x20, 0x10, 255};
  const Case cases[] = {
      {"24 bits, bottom-up", {2, 2, 24, 0, {}, "", {std::string("\x00\x00\xFF\xFF\x00\x00", 6), std::string("\x00\xFF\x00\x10\x20\x30", 6)}},
       green, dark, red, blue},
      {"24 bits, top-down", {2, -2, 24, 0, {}, "", {std::string("\x00\x00\xFF\xFF\x00\x00", 6), std::string("\x00\xFF\x00\x10\x20\x30", 6)}},
       red, blue, green, dark},
      {"32 bits: the fourth byte is unused", {2, -2, 32, 0, {}, "",
        {std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8), std::string("\x00\xFF\x00\x00\x10\x20\x30\x00", 8)}},
       red, blue, green, dark},
      {"8-bit palette", {2, -2, 8, 0, {}, palette, {std::string("\x03\x01", 2), std::string("\x02\x00", 2)}},
       red, blue, green, dark},
      {"4-bit palette", {2, -2, 4, 0, {}, palette, {std::string("\x31", 1), std::string("\x20", 1)}},
       red, blue, green, dark},
      {"1-bit palette", {2, -2, 1, 0, {}, palette.substr(0, 8), {std::string("\x40", 1), std::string("\x80", 1)}},
       dark, blue, blue, dark},
      {"16 bits, 5-6-5 masks", {2, -2, 16, 3, {0xF800, 0x07E0, 0x001F}, "",
        {std::string("\x00\xF8\x1F\x00", 4), std::string("\xE0\x07\x00\x00", 4)}},
       red, blue, green, Px{0, 0, 0, 255}},
      {"16 bits without masks: 5-5-5", {2, -2, 16, 0, {}, "",
        {std::string("\x00\x7C\x1F\x00", 4), std::string("\xE0\x03\xFF\x7F", 4)}},
       red, blue, green, Px{255, 255, 255, 255}},
      {"32 bits, masks of all bits and none", {2, -2, 32, 3, {0xFFFFFFFF, 0x0000FF00, 0, 0}, "",
        {std::string("\x00\x00\x00\x00\xFF\xFF\xFF\xFF", 8), std::string("\x00\xFF\x00\x00\x10\x20\x30\x00", 8)}},
       Px{0, 0, 0, 255}, Px{255, 255, 0, 255}, Px{0, 255, 0, 255}, Px{0, 0x20, 0, 255}},
      {"32 bits with an alpha mask", {2, -2, 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, "",
        {std::string("\x00\x00\xFF\x80\xFF\x00\x00\xFF", 8), std::string("\x00\xFF\x00\x00\x10\x20\x30\xFF", 8)}},
       Px{255, 0, 0, 128}, blue, Px{0, 255, 0, 0}, dark},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image img = decode_image(bmp_file(c.bmp));
    ASSERT_EQ(img.width, 2);
    ASSERT_EQ(img.height, 2);
    EXPECT_EQ(px(img, 0, 0), c.top_left);
    EXPECT_EQ(px(img, 1, 0), c.top_right);
    EXPECT_EQ(px(img, 0, 1), c.bottom_left);
    EXPECT_EQ(px(img, 1, 1), c.bottom_right);
  }
}

TEST(BmpDecode, DamagedAndOversizedFilesAreRefused) {
  const Bmp good{2, 2, 24, 0, {}, "", {std::string(6, '\0'), std::string(6, '\0')}};
  const std::string file = bmp_file(good);
  Bmp rle = good;
  rle.compression = 1;
  Bmp deep = good;
  deep.bits = 7;
  Bmp wide = good;
  wide.width = 100000;
  // Found by the fuzzer: a 41-byte header with bit fields, the masks beyond the end of the file.
  const std::string short_masks =
      std::string("BMF\0\0\0\0\0\0FF\0\0\0)\0\0\0\xff\0\0\0\x02\x18\0\0y\0\x10\0\x03\0\0\0\0\0\0\0\0\0"
                  "???\xff\xff\xff" "A\0\x02\x11\x11\x11\x11\x11\x11", 55);
  for (const std::string& bytes : {file.substr(0, 30), file.substr(0, file.size() - 5), bmp_file(rle), bmp_file(deep),
                                   bmp_file(wide), std::string("BM"), short_masks}) {
    EXPECT_THROW(decode_image(bytes), RasterError) << bytes.size();
  }
  Bmp big{3000, 3000, 1, 0, {}, std::string(8, '\0'), std::vector<std::string>(3000, std::string(375, '\0'))};
  EXPECT_THROW(decode_image(bmp_file(big), 1'000'000), PictureTooLarge);
  EXPECT_EQ(decode_image(bmp_file(big), 10'000'000).width, 3000);
}

// ------------------------------------------------------------------ GIF

// LZW as a GIF encoder writes it: codes widen as the table grows, and a clear
// code starts over when it is full.
std::string lzw(const std::vector<std::uint8_t>& indices, int min_size) {
  const int clear = 1 << min_size, end = clear + 1;
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0, width = min_size + 1, next = clear + 2;
  auto emit = [&](int code) {
    acc |= static_cast<std::uint32_t>(code) << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<char>(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  };
  std::map<std::pair<int, int>, int> table;
  emit(clear);
  int prefix = indices.at(0);
  for (std::size_t i = 1; i < indices.size(); ++i) {
    const int c = indices[i];
    auto it = table.find({prefix, c});
    if (it != table.end()) {
      prefix = it->second;
      continue;
    }
    emit(prefix);
    if (next == 4096) {
      emit(clear);
      table.clear();
      width = min_size + 1;
      next = clear + 2;
    } else {
      table[{prefix, c}] = next;
      if (next == (1 << width)) ++width;
      ++next;
    }
    prefix = c;
  }
  emit(prefix);
  emit(end);
  if (bits > 0) out.push_back(static_cast<char>(acc & 0xFF));
  return out;
}

struct Gif {
  int screen_w, screen_h;
  int left = 0, top = 0, w = 0, h = 0;
  int colours_log2 = 8;       // the table holds 2^n colours
  bool local_table = false;
  bool interlaced = false;
  int transparent = -1;
  std::vector<std::uint8_t> indices;  // w * h, row by row
};

std::uint8_t colour(int index, int channel) { return static_cast<std::uint8_t>(index * (channel + 3) + channel * 40); }

std::string gif_file(const Gif& g) {
  std::string table;
  for (int i = 0; i < (1 << g.colours_log2); ++i)
    for (int ch = 0; ch < 3; ++ch) table.push_back(static_cast<char>(colour(i, ch)));
  const std::uint8_t size_bits = static_cast<std::uint8_t>(g.colours_log2 - 1);
  std::string f = "GIF89a";
  put_le16(f, static_cast<std::uint32_t>(g.screen_w));
  put_le16(f, static_cast<std::uint32_t>(g.screen_h));
  f.push_back(static_cast<char>(g.local_table ? 0x70 : (0xF0 | size_bits)));
  f.push_back(0);
  f.push_back(0);
  if (!g.local_table) f += table;
  f += std::string("\x21\xFE\x05hello\x00", 9);  // a comment to skip
  if (g.transparent >= 0) {
    f += std::string("\x21\xF9\x04\x01\x00\x00", 6);
    f.push_back(static_cast<char>(g.transparent));
    f.push_back(0);
  }
  f.push_back(0x2C);
  put_le16(f, static_cast<std::uint32_t>(g.left));
  put_le16(f, static_cast<std::uint32_t>(g.top));
  put_le16(f, static_cast<std::uint32_t>(g.w));
  put_le16(f, static_cast<std::uint32_t>(g.h));
  f.push_back(static_cast<char>((g.local_table ? 0x80 | size_bits : 0) | (g.interlaced ? 0x40 : 0)));
  if (g.local_table) f += table;
  const int min_size = std::max(2, g.colours_log2);
  f.push_back(static_cast<char>(min_size));
  std::vector<std::uint8_t> stored = g.indices;
  if (g.interlaced) {
    stored.clear();
    for (auto [start, step] : std::initializer_list<std::pair<int, int>>{{0, 8}, {4, 8}, {2, 4}, {1, 2}})
      for (int y = start; y < g.h; y += step)
        stored.insert(stored.end(), g.indices.begin() + y * g.w, g.indices.begin() + (y + 1) * g.w);
  }
  const std::string data = lzw(stored, min_size);
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - at);
    f.push_back(static_cast<char>(n));
    f += data.substr(at, n);
  }
  f.push_back(0);
  f.push_back(0x3B);
  return f;
}

std::vector<std::uint8_t> noise(int n, int colours, unsigned seed, int run) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> out;
  while (static_cast<int>(out.size()) < n) {
    const auto v = static_cast<std::uint8_t>(random() % colours);
    for (int k = 0; k < 1 + static_cast<int>(random() % run) && static_cast<int>(out.size()) < n; ++k) out.push_back(v);
  }
  return out;
}

TEST(GifDecode, FirstPictureReadsExactly) {
  struct Case {
    const char* name;
    Gif gif;
  };
  const Case cases[] = {
      // 256 colours of noise: codes widen to 12 bits and the table is cleared several times.
      {"noise, 256 colours", {300, 200, 0, 0, 300, 200, 8, false, false, -1, noise(300 * 200, 256, 1, 2)}},
      {"long runs, 256 colours", {300, 200, 0, 0, 300, 200, 8, false, false, -1, noise(300 * 200, 256, 2, 40)}},
      {"two colours", {37, 23, 0, 0, 37, 23, 1, false, false, -1, noise(37 * 23, 2, 3, 5)}},
      {"interlaced, local table", {61, 45, 0, 0, 61, 45, 4, true, true, -1, noise(61 * 45, 16, 4, 3)}},
      {"placed on a larger screen, with a transparent colour",
       {50, 40, 7, 5, 30, 20, 3, false, false, 2, noise(30 * 20, 8, 5, 4)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Gif& g = c.gif;
    const Image img = decode_image(gif_file(g));
    ASSERT_EQ(img.width, g.screen_w);
    ASSERT_EQ(img.height, g.screen_h);
    int wrong = 0;
    for (int y = 0; y < g.screen_h; ++y)
      for (int x = 0; x < g.screen_w; ++x) {
        const bool inside = x >= g.left && x < g.left + g.w && y >= g.top && y < g.top + g.h;
        const int index = inside ? g.indices[(y - g.top) * g.w + (x - g.left)] : -1;
        const Px want = index < 0 || index == g.transparent
                            ? Px{0, 0, 0, 0}
                            : Px{colour(index, 0), colour(index, 1), colour(index, 2), 255};
        wrong += px(img, x, y) != want;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(GifDecode, TheSmallestTransparentGif) {
  // The well-known 43-byte file: one transparent pixel.
  const unsigned char bytes[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
                                 0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
                                 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  const Image img = decode_image(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
  ASSERT_EQ(img.width, 1);
  ASSERT_EQ(img.height, 1);
  EXPECT_EQ(px(img, 0, 0)[3], 0);
  // The same with no transparency: one black pixel.
  std::string opaque(reinterpret_cast<const char*>(bytes), sizeof bytes);
  opaque[22] = 0;  // the graphic control's flags: no transparent colour
  EXPECT_EQ(px(decode_image(opaque), 0, 0), (Px{0, 0, 0, 255}));
}

TEST(GifDecode, DamagedAndOversizedFilesAreRefused) {
  const Gif small{8, 8, 0, 0, 8, 8, 2, false, false, -1, noise(64, 4, 6, 2)};
  const std::string good = gif_file(small);
  // Header, a table of 4 colours, the comment: the image descriptor follows.
  const std::size_t descriptor = 13 + 3 * 4 + 9;
  ASSERT_EQ(good[descriptor], '\x2C');
  const std::size_t min_at = descriptor + 10;
  std::string no_image = good.substr(0, 13 + 12) + "\x3B";
  std::string bad_size = good;
  bad_size[min_at] = 12;  // an LZW code size out of range
  for (const std::string& bytes : {good.substr(0, 10), good.substr(0, 40), no_image, bad_size,
                                   std::string("GIF89a\x00\x00\x05\x00\x00\x00\x00", 13)}) {
    EXPECT_THROW(decode_image(bytes), RasterError) << bytes.size();
  }
  Gif big{4000, 3000, 0, 0, 1, 1, 1, false, false, -1, {0}};
  EXPECT_THROW(decode_image(gif_file(big), 1'000'000), PictureTooLarge);
  // A first code that names no colour is corrupt data, not a crash.
  std::string corrupt = good;
  corrupt[min_at + 1] = 1;     // one data byte
  corrupt[min_at + 2] = '\x07';  // code 7 first: neither a colour nor a control code
  corrupt.resize(min_at + 3);
  corrupt += std::string("\x00\x3B", 2);
  EXPECT_THROW(decode_image(corrupt), RasterError);
}

// ------------------------------------------------------------------ WebP

std::string webp_of(const Image& img, bool lossless) {
  std::uint8_t* out = nullptr;
  const std::size_t n = lossless ? WebPEncodeLosslessRGBA(img.rgba.data(), img.width, img.height, img.width * 4, &out)
                                 : WebPEncodeRGBA(img.rgba.data(), img.width, img.height, img.width * 4, 95, &out);
  std::string bytes(reinterpret_cast<const char*>(out), n);
  WebPFree(out);
  return bytes;
}

Image pattern(int w, int h) {
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.pixel(x, y);
      p[0] = static_cast<std::uint8_t>(x * 7);
      p[1] = static_cast<std::uint8_t>(y * 5);
      p[2] = static_cast<std::uint8_t>((x + y) * 3);
      p[3] = static_cast<std::uint8_t>(255 - (x % 16) * 8);  // never fully transparent
    }
  return img;
}

TEST(WebpDecode, LosslessIsExactAndLossyIsClose) {
  const Image img = pattern(37, 23);
  const Image lossless = decode_image(webp_of(img, true));
  ASSERT_EQ(lossless.width, 37);
  ASSERT_EQ(lossless.height, 23);
  EXPECT_EQ(lossless.rgba, img.rgba);

  Image opaque = pattern(64, 48);
  for (std::size_t i = 3; i < opaque.rgba.size(); i += 4) opaque.rgba[i] = 255;
  const Image lossy = decode_image(webp_of(opaque, false));
  ASSERT_EQ(lossy.width, 64);
  ASSERT_EQ(lossy.height, 48);
  double error = 0;
  for (std::size_t i = 0; i < opaque.rgba.size(); ++i) error += std::abs(lossy.rgba[i] - opaque.rgba[i]);
  EXPECT_LT(error / static_cast<double>(opaque.rgba.size()), 4.0);
}

TEST(WebpDecode, DamagedAndOversizedFilesAreRefused) {
  const std::string good = webp_of(pattern(40, 30), true);
  std::string garbage = good;
  for (std::size_t i = 20; i < garbage.size(); ++i) garbage[i] = static_cast<char>(0xA5);
  for (const std::string& bytes : {good.substr(0, 16), good.substr(0, good.size() / 2), garbage,
                                   std::string("RIFF\x04\x00\x00\x00WEBP", 12)}) {
    EXPECT_THROW(decode_image(bytes), RasterError) << bytes.size();
  }
  EXPECT_THROW(decode_image(good, 1000), PictureTooLarge);
}

}  // namespace
}  // namespace cs::raster
