#include "raster/png_encode.h"

#include "raster/decode.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace cs::raster {

namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void no_flush(png_structp) {}

// libpng reports errors by longjmp; everything with a destructor lives outside
// the jump's reach (in encode_png_rgb), so nothing is skipped.
bool write_rows(png_structp png, png_infop info, const Image& image, std::string& out, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &out, append_bytes, no_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* src = image.pixel(0, y);
    for (int x = 0; x < image.width; ++x) {
      row[x * 3] = src[x * 4];
      row[x * 3 + 1] = src[x * 4 + 1];
      row[x * 3 + 2] = src[x * 4 + 2];
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::string encode_png_rgb(const Image& image) {
  if (image.empty() || image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    throw RasterError("PNG: not a picture");
  }
  std::string out;
  std::vector<png_byte> row(static_cast<std::size_t>(image.width) * 3);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) throw RasterError("PNG: out of memory");
  png_infop info = png_create_info_struct(png);
  const bool ok = info != nullptr && write_rows(png, info, image, out, row.data());
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  if (!ok) throw RasterError("PNG: the picture could not be encoded");
  return out;
}

}  // namespace cs::raster
