#include "raster/dib.h"

#include "raster/decode.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace cs::raster {

std::uint32_t read_u16le(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8;
}

std::uint32_t read_u32le(const std::string& b, std::size_t at) {
  return read_u16le(b, at) | read_u16le(b, at + 2) << 16;
}

namespace {

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kBitfields = 3;
constexpr int kMaxSide = 1 << 15;

// The channel under mask, scaled to 0..255.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int width = std::popcount(mask >> shift);
  const std::uint64_t value = (pixel & mask) >> shift;
  const std::uint64_t top = (std::uint64_t{1} << width) - 1;  // a mask may cover all 32 bits
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(255, (value * 255 + top / 2) / top));
}

}  // namespace

DibLayout read_dib_header(const std::string& d, std::size_t at, bool icon) {
  if (d.size() < at + 40) throw RasterError("bitmap header is truncated");
  const std::uint32_t size = read_u32le(d, at);
  if (size < 40 || d.size() < at + size) throw RasterError("bitmap header is truncated");
  DibLayout l;
  const auto width = static_cast<std::int32_t>(read_u32le(d, at + 4));
  auto height = static_cast<std::int32_t>(read_u32le(d, at + 8));
  if (icon) height /= 2;
  l.top_down = height < 0;
  l.width = width;
  l.height = height == INT32_MIN ? 0 : std::abs(height);
  l.bits = static_cast<int>(read_u16le(d, at + 14));
  const std::uint32_t compression = read_u32le(d, at + 16);
  if (width <= 0 || l.height <= 0 || width > kMaxSide || l.height > kMaxSide) {
    throw RasterError("bitmap has an unusable size");
  }
  if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 16 && l.bits != 24 && l.bits != 32) {
    throw RasterError("bitmap of " + std::to_string(l.bits) + " bits per pixel is not read");
  }
  std::size_t after_header = at + size;
  if (compression == kBitfields && (l.bits == 16 || l.bits == 32)) {
    l.bitfields = true;
    // Masks follow a 40-byte header; headers of 52 bytes and more hold them
    // (56 and more with alpha) inside.
    const std::size_t masks = size >= 56 ? 4 : 3;
    const std::size_t masks_end = at + 40 + 4 * masks;
    if (d.size() < masks_end) throw RasterError("bitmap masks are truncated");
    if (after_header < masks_end) after_header = masks_end;
    for (std::size_t i = 0; i < masks; ++i) l.masks[i] = read_u32le(d, at + 40 + 4 * i);
  } else if (compression != kRgb) {
    throw RasterError("compressed bitmaps are not read");
  } else if (l.bits == 16) {
    l.bitfields = true;  // 5 bits a channel
    l.masks[0] = 0x7C00;
    l.masks[1] = 0x03E0;
    l.masks[2] = 0x001F;
  }
  if (l.bits <= 8) {
    l.colours = read_u32le(d, at + 32);
    if (l.colours == 0 || l.colours > (1u << l.bits)) l.colours = 1u << l.bits;
    if (d.size() < after_header + l.colours * 4) throw RasterError("bitmap palette is truncated");
  }
  l.palette_at = after_header;
  return l;
}

std::size_t dib_stride(const DibLayout& l) { return ((static_cast<std::size_t>(l.width) * l.bits + 31) / 32) * 4; }

Image read_dib_pixels(const std::string& d, const DibLayout& l, std::size_t pixels_at) {
  const std::size_t stride = dib_stride(l);
  if (pixels_at > d.size() || (d.size() - pixels_at) / stride < static_cast<std::size_t>(l.height)) {
    throw RasterError("bitmap rows are truncated");
  }
  Image img(l.width, l.height);
  for (int y = 0; y < l.height; ++y) {
    const std::size_t row = pixels_at + stride * static_cast<std::size_t>(l.top_down ? y : l.height - 1 - y);
    for (int x = 0; x < l.width; ++x) {
      std::uint8_t* px = img.pixel(x, y);
      if (l.bitfields) {
        const std::uint32_t pixel = l.bits == 16 ? read_u16le(d, row + 2 * static_cast<std::size_t>(x))
                                                 : read_u32le(d, row + 4 * static_cast<std::size_t>(x));
        px[0] = channel(pixel, l.masks[0]);
        px[1] = channel(pixel, l.masks[1]);
        px[2] = channel(pixel, l.masks[2]);
        px[3] = l.masks[3] != 0 ? channel(pixel, l.masks[3]) : 255;
        continue;
      }
      std::size_t entry = 0;
      switch (l.bits) {
        case 32:
        case 24: {
          const std::size_t at = row + static_cast<std::size_t>(x) * (l.bits / 8);
          px[0] = static_cast<std::uint8_t>(d[at + 2]);
          px[1] = static_cast<std::uint8_t>(d[at + 1]);
          px[2] = static_cast<std::uint8_t>(d[at]);
          px[3] = l.bits == 32 ? static_cast<std::uint8_t>(d[at + 3]) : 255;
          continue;
        }
        case 8: entry = static_cast<std::uint8_t>(d[row + x]); break;
        case 4: entry = (static_cast<std::uint8_t>(d[row + x / 2]) >> (x % 2 ? 0 : 4)) & 0x0F; break;
        case 1: entry = (static_cast<std::uint8_t>(d[row + x / 8]) >> (7 - x % 8)) & 1; break;
      }
      if (entry >= l.colours) entry = 0;
      const std::size_t at = l.palette_at + entry * 4;
      px[0] = static_cast<std::uint8_t>(d[at + 2]);
      px[1] = static_cast<std::uint8_t>(d[at + 1]);
      px[2] = static_cast<std::uint8_t>(d[at]);
      px[3] = 255;
    }
  }
  return img;
}

}  // namespace cs::raster
