#pragma once
// Device-independent bitmaps, the pixel layout shared by BMP files and the
// bitmap entries of icons.
#include "raster/image.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace cs::raster {

// Little-endian reads; the caller has checked the bounds.
std::uint32_t read_u16le(const std::string& b, std::size_t at);
std::uint32_t read_u32le(const std::string& b, std::size_t at);

struct DibLayout {
  int width = 0;
  int height = 0;         // colour rows
  bool top_down = false;  // rows stored from the top (a negative height in the header)
  int bits = 0;           // 1, 4, 8, 16, 24 or 32 per pixel
  bool bitfields = false; // 16 and 32 bits: channels by masks
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  std::size_t palette_at = 0;  // offset of the palette (4 bytes an entry)
  std::size_t colours = 0;     // palette entries
};

// The layout from the info header at `at` (40 bytes or longer). Icon entries
// store twice their height (colour rows, then the mask). Throws RasterError for
// what cannot be read: compression other than none and bit fields, odd sizes,
// a palette outside the data.
DibLayout read_dib_header(const std::string& d, std::size_t at, bool icon);

// The colour rows starting at pixels_at, as RGBA. Without bit fields, 32-bit
// pixels keep their fourth byte as alpha (the caller decides what an all-zero
// alpha means); 24 bits and below are opaque. Throws RasterError when the rows
// lie outside the data.
Image read_dib_pixels(const std::string& d, const DibLayout& layout, std::size_t pixels_at);

// Bytes of one stored row.
std::size_t dib_stride(const DibLayout& layout);

}  // namespace cs::raster
