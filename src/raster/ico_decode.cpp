#include "raster/ico_decode.h"

#include "raster/decode.h"
#include "raster/dib.h"

#include <cstring>

namespace cs::raster {

namespace {

constexpr int kMaxIconSide = 1024;

// A bitmap entry: header, palette, colour rows bottom-up, then the 1-bit mask.
Image decode_dib(const std::string& d) {
  const DibLayout layout = read_dib_header(d, 0, true);
  if (layout.width > kMaxIconSide || layout.height > kMaxIconSide) throw RasterError("icon bitmap has an unusable size");
  if (layout.bitfields) throw RasterError("icon bitmap of " + std::to_string(layout.bits) + " bits per pixel is not read");
  const std::size_t pixels_at = layout.palette_at + layout.colours * 4;
  Image img = read_dib_pixels(d, layout, pixels_at);
  // A 32-bit picture with alpha carries its own transparency; every other one
  // (and an old 32-bit one whose alpha is all zero) takes it from the mask.
  if (layout.bits == 32) {
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) {
      if (img.rgba[i] != 0) return img;
    }
  }
  const std::size_t mask_stride = ((static_cast<std::size_t>(layout.width) + 31) / 32) * 4;
  const std::size_t mask_at = pixels_at + dib_stride(layout) * layout.height;
  const bool has_mask = d.size() >= mask_at + mask_stride * layout.height;
  for (int y = 0; y < layout.height; ++y) {
    const std::size_t row = mask_at + mask_stride * static_cast<std::size_t>(layout.height - 1 - y);
    for (int x = 0; x < layout.width; ++x) {
      const bool transparent = has_mask && ((static_cast<std::uint8_t>(d[row + x / 8]) >> (7 - x % 8)) & 1);
      img.pixel(x, y)[3] = transparent ? 0 : 255;
    }
  }
  return img;
}

}  // namespace

Image decode_ico(const std::string& bytes) {
  if (bytes.size() < 6 || read_u16le(bytes, 0) != 0 || read_u16le(bytes, 2) != 1) throw RasterError("not an icon file");
  const std::size_t count = read_u16le(bytes, 4);
  if (count == 0) throw RasterError("icon file holds no picture");
  std::size_t best_at = 0;
  std::size_t best_size = 0;
  long best_area = -1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t dir = 6 + 16 * i;
    if (bytes.size() < dir + 16) throw RasterError("icon directory is truncated");
    const long w = static_cast<std::uint8_t>(bytes[dir]) == 0 ? 256 : static_cast<std::uint8_t>(bytes[dir]);
    const long h = static_cast<std::uint8_t>(bytes[dir + 1]) == 0 ? 256 : static_cast<std::uint8_t>(bytes[dir + 1]);
    const std::size_t size = read_u32le(bytes, dir + 8);
    const std::size_t at = read_u32le(bytes, dir + 12);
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

}  // namespace cs::raster
