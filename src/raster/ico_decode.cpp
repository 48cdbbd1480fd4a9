#include "raster/ico_decode.h"

#include "raster/decode.h"

#include <cstring>

namespace cs {

namespace {

constexpr int kMaxIconSide = 1024;

std::uint32_t u16(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8;
}
std::uint32_t u32(const std::string& b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

// A bitmap entry: header, palette, colour rows bottom-up, then the 1-bit mask.
Image decode_dib(const std::string& d) {
  if (d.size() < 40 || u32(d, 0) < 40) throw RasterError("icon bitmap header is truncated");
  const std::uint32_t header = u32(d, 0);
  const int width = static_cast<int>(u32(d, 4));
  const int height = static_cast<int>(u32(d, 8)) / 2;  // colour rows and mask rows
  const int bits = static_cast<int>(u16(d, 14));
  const std::uint32_t compression = u32(d, 16);
  if (width <= 0 || height <= 0 || width > kMaxIconSide || height > kMaxIconSide) {
    throw RasterError("icon bitmap has an unusable size");
  }
  if (compression != 0) throw RasterError("compressed icon bitmaps are not read");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
    throw RasterError("icon bitmap of " + std::to_string(bits) + " bits per pixel is not read");
  }
  std::size_t colours = 0;
  if (bits <= 8) {
    colours = u32(d, 32);
    if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
  }
  const std::size_t palette_at = header;
  const std::size_t pixels_at = palette_at + colours * 4;
  const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  const std::size_t mask_stride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
  const std::size_t mask_at = pixels_at + stride * height;
  const bool has_mask = d.size() >= mask_at + mask_stride * height;
  if (d.size() < mask_at) throw RasterError("icon bitmap is truncated");

  Image img(width, height);
  bool any_alpha = false;
  for (int y = 0; y < height; ++y) {
    const std::size_t row = pixels_at + stride * static_cast<std::size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      std::uint8_t* px = img.pixel(x, y);
      std::size_t entry = 0;
      switch (bits) {
        case 32:
        case 24: {
          const std::size_t at = row + static_cast<std::size_t>(x) * (bits / 8);
          px[0] = static_cast<std::uint8_t>(d[at + 2]);
          px[1] = static_cast<std::uint8_t>(d[at + 1]);
          px[2] = static_cast<std::uint8_t>(d[at]);
          px[3] = bits == 32 ? static_cast<std::uint8_t>(d[at + 3]) : 255;
          if (bits == 32 && px[3] != 0) any_alpha = true;
          continue;
        }
        case 8: entry = static_cast<std::uint8_t>(d[row + x]); break;
        case 4: entry = (static_cast<std::uint8_t>(d[row + x / 2]) >> (x % 2 ? 0 : 4)) & 0x0F; break;
        case 1: entry = (static_cast<std::uint8_t>(d[row + x / 8]) >> (7 - x % 8)) & 1; break;
      }
      if (entry >= colours) entry = 0;
      const std::size_t at = palette_at + entry * 4;
      px[0] = static_cast<std::uint8_t>(d[at + 2]);
      px[1] = static_cast<std::uint8_t>(d[at + 1]);
      px[2] = static_cast<std::uint8_t>(d[at]);
      px[3] = 255;
    }
  }
  // A 32-bit picture with alpha carries its own transparency; every other one
  // (and an old 32-bit one whose alpha is all zero) takes it from the mask.
  if (bits == 32 && any_alpha) return img;
  for (int y = 0; y < height; ++y) {
    const std::size_t row = mask_at + mask_stride * static_cast<std::size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const bool transparent = has_mask && ((static_cast<std::uint8_t>(d[row + x / 8]) >> (7 - x % 8)) & 1);
      img.pixel(x, y)[3] = transparent ? 0 : 255;
    }
  }
  return img;
}

}  // namespace

Image decode_ico(const std::string& bytes) {
  if (bytes.size() < 6 || u16(bytes, 0) != 0 || u16(bytes, 2) != 1) throw RasterError("not an icon file");
  const std::size_t count = u16(bytes, 4);
  if (count == 0) throw RasterError("icon file holds no picture");
  std::size_t best_at = 0;
  std::size_t best_size = 0;
  long best_area = -1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t dir = 6 + 16 * i;
    if (bytes.size() < dir + 16) throw RasterError("icon directory is truncated");
    const long w = static_cast<std::uint8_t>(bytes[dir]) == 0 ? 256 : static_cast<std::uint8_t>(bytes[dir]);
    const long h = static_cast<std::uint8_t>(bytes[dir + 1]) == 0 ? 256 : static_cast<std::uint8_t>(bytes[dir + 1]);
    const std::size_t size = u32(bytes, dir + 8);
    const std::size_t at = u32(bytes, dir + 12);
    if (at > bytes.size() || size > bytes.size() - at) continue;
    if (w * h > best_area) {
      best_area = w * h;
      best_at = at;
      best_size = size;
    }
  }
  if (best_area < 0) throw RasterError("icon entries lie outside the file");
  const std::string entry = bytes.substr(best_at, best_size);
  static const char kPngSig[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
  if (entry.size() >= 8 && std::memcmp(entry.data(), kPngSig, 8) == 0) return decode_image(entry);
  return decode_dib(entry);
}

}  // namespace cs
