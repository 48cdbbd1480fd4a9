#include "png_encode.h"

#include "raster/image.h"

#include <png.h>

#include <stdexcept>
#include <vector>

namespace cs::emulator {

namespace {
void append_to_string(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}
void flush_nothing(png_structp) {}
}  // namespace

std::string encode_frame_png(const device::Bytes& frame_buffer) {
  if (frame_buffer.size() != device::kFrameBytes) throw std::runtime_error("frame buffer has the wrong size");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) throw std::runtime_error("png_create_write_struct failed");
  png_infop info = png_create_info_struct(png);
  std::string out;
  std::vector<png_byte> row(static_cast<std::size_t>(raster::kFrameWidth) * 3);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    throw std::runtime_error("PNG encoding failed");
  }
  png_set_write_fn(png, &out, append_to_string, flush_nothing);
  png_set_IHDR(png, info, raster::kFrameWidth, raster::kFrameHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  const std::uint8_t* src = frame_buffer.data();
  for (int y = 0; y < raster::kFrameHeight; ++y) {
    for (int x = 0; x < raster::kFrameWidth; ++x, src += 2) {
      unsigned v = src[0] | src[1] << 8;
      unsigned r = v >> 11 & 0x1F;
      unsigned g = v >> 5 & 0x3F;
      unsigned b = v & 0x1F;
      row[x * 3] = static_cast<png_byte>(r << 3 | r >> 2);
      row[x * 3 + 1] = static_cast<png_byte>(g << 2 | g >> 4);
      row[x * 3 + 2] = static_cast<png_byte>(b << 3 | b >> 2);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace cs::emulator
