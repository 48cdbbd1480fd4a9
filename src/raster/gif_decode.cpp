#include "raster/gif_decode.h"

#include "raster/decode.h"
#include "raster/dib.h"

#include <array>
#include <cstring>
#include <vector>

namespace cs::raster {

namespace {

constexpr int kMaxCodes = 4096;

struct Reader {
  const std::string& b;
  std::size_t at = 0;
  void need(std::size_t n) const {
    if (b.size() < at || b.size() - at < n) throw RasterError("GIF picture is truncated");
  }
  std::uint8_t byte() {
    need(1);
    return static_cast<std::uint8_t>(b[at++]);
  }
  std::uint32_t u16() {
    need(2);
    const std::uint32_t v = read_u16le(b, at);
    at += 2;
    return v;
  }
  // The data sub-blocks that follow, joined.
  std::string blocks() {
    std::string out;
    for (std::uint8_t n = byte(); n != 0; n = byte()) {
      need(n);
      out.append(b, at, n);
      at += n;
    }
    return out;
  }
};

// LZW codes of the image data to colour indices; stops at the end code, at the
// end of the data, or once `count` indices are out (a short image leaves the
// rest at index 0).
std::vector<std::uint8_t> decode_lzw(const std::string& data, int min_size, std::size_t count) {
  if (min_size < 2 || min_size > 8) throw RasterError("GIF picture has an invalid code size");
  const int clear = 1 << min_size;
  const int end = clear + 1;
  std::array<std::uint16_t, kMaxCodes> prefix{};
  std::array<std::uint8_t, kMaxCodes> suffix{};
  std::array<std::uint8_t, kMaxCodes> first{};
  std::array<std::uint8_t, kMaxCodes> stack{};
  for (int i = 0; i < clear; ++i) suffix[i] = first[i] = static_cast<std::uint8_t>(i);
  int width = min_size + 1;
  int next = clear + 2;
  int prev = -1;
  std::vector<std::uint8_t> out;
  out.reserve(count);
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t pos = 0;
  while (out.size() < count) {
    while (bits < width && pos < data.size()) {
      acc |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[pos++])) << bits;
      bits += 8;
    }
    if (bits < width) break;
    const int code = static_cast<int>(acc & ((1u << width) - 1));
    acc >>= width;
    bits -= width;
    if (code == clear) {
      width = min_size + 1;
      next = clear + 2;
      prev = -1;
      continue;
    }
    if (code == end) break;
    if (prev < 0) {
      if (code >= clear) throw RasterError("GIF picture data is corrupt");
      out.push_back(static_cast<std::uint8_t>(code));
      prev = code;
      continue;
    }
    if (code > next || (code == next && next >= kMaxCodes)) throw RasterError("GIF picture data is corrupt");
    // The string of code (or, for the code about to be made, prev's string and its first index).
    const bool fresh = code == next;
    int c = fresh ? prev : code;
    int depth = 0;
    if (fresh) stack[depth++] = first[prev];
    while (c >= clear) {
      stack[depth++] = suffix[c];
      c = prefix[c];
    }
    stack[depth++] = static_cast<std::uint8_t>(c);
    while (depth > 0 && out.size() < count) out.push_back(stack[--depth]);
    if (next < kMaxCodes) {
      prefix[next] = static_cast<std::uint16_t>(prev);
      suffix[next] = fresh ? first[prev] : first[code];
      first[next] = first[prev];
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
    prev = code;
  }
  out.resize(count, 0);
  return out;
}

// Row y of the image in storage order when it is interlaced.
int interlaced_row(int index, int height) {
  struct Pass {
    int start, step;
  };
  static constexpr Pass kPasses[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
  for (const Pass& p : kPasses) {
    const int rows = p.start < height ? (height - p.start + p.step - 1) / p.step : 0;
    if (index < rows) return p.start + index * p.step;
    index -= rows;
  }
  return 0;
}

}  // namespace

Image decode_gif(const std::string& bytes, std::uint64_t max_pixels) {
  if (bytes.size() < 13 || (std::memcmp(bytes.data(), "GIF87a", 6) != 0 && std::memcmp(bytes.data(), "GIF89a", 6) != 0)) {
    throw RasterError("not a GIF file");
  }
  Reader r{bytes, 6};
  const int screen_w = static_cast<int>(r.u16());
  const int screen_h = static_cast<int>(r.u16());
  const std::uint8_t flags = r.byte();
  r.byte();  // background colour: the canvas is transparent
  r.byte();  // aspect ratio
  if (screen_w == 0 || screen_h == 0) throw RasterError("GIF picture has no pixels");
  if (static_cast<std::uint64_t>(screen_w) * static_cast<std::uint64_t>(screen_h) > max_pixels) {
    throw PictureTooLarge("GIF picture of " + std::to_string(screen_w) + " x " + std::to_string(screen_h) +
                          " pixels is larger than " + std::to_string(max_pixels));
  }
  std::string global;
  if (flags & 0x80) {
    const std::size_t n = 3u << ((flags & 7) + 1);
    r.need(n);
    global = bytes.substr(r.at, n);
    r.at += n;
  }
  int transparent = -1;
  for (;;) {
    const std::uint8_t kind = r.byte();
    if (kind == 0x21) {  // extension
      const std::uint8_t label = r.byte();
      const std::string data = r.blocks();
      if (label == 0xF9 && data.size() >= 4) {
        transparent = (static_cast<std::uint8_t>(data[0]) & 1) ? static_cast<std::uint8_t>(data[3]) : -1;
      }
      continue;
    }
    if (kind == 0x3B) throw RasterError("GIF file holds no picture");
    if (kind != 0x2C) throw RasterError("GIF file is damaged");
    const int left = static_cast<int>(r.u16());
    const int top = static_cast<int>(r.u16());
    const int w = static_cast<int>(r.u16());
    const int h = static_cast<int>(r.u16());
    const std::uint8_t image_flags = r.byte();
    std::string table = global;
    if (image_flags & 0x80) {
      const std::size_t n = 3u << ((image_flags & 7) + 1);
      r.need(n);
      table = bytes.substr(r.at, n);
      r.at += n;
    }
    if (table.empty()) throw RasterError("GIF picture has no colour table");
    if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > max_pixels) {
      throw PictureTooLarge("GIF image is larger than " + std::to_string(max_pixels) + " pixels");
    }
    const int min_size = r.byte();
    const std::vector<std::uint8_t> indices = decode_lzw(r.blocks(), min_size, static_cast<std::size_t>(w) * h);
    const std::size_t colours = table.size() / 3;
    Image canvas(screen_w, screen_h);
    for (int i = 0; i < h; ++i) {
      const int y = top + ((image_flags & 0x40) ? interlaced_row(i, h) : i);
      if (y >= screen_h) continue;
      for (int x = 0; x < w && left + x < screen_w; ++x) {
        const std::uint8_t index = indices[static_cast<std::size_t>(i) * w + x];
        if (index == transparent || index >= colours) continue;
        std::uint8_t* px = canvas.pixel(left + x, y);
        px[0] = static_cast<std::uint8_t>(table[index * 3u]);
        px[1] = static_cast<std::uint8_t>(table[index * 3u + 1]);
        px[2] = static_cast<std::uint8_t>(table[index * 3u + 2]);
        px[3] = 255;
      }
    }
    return canvas;
  }
}

}  // namespace cs::raster
