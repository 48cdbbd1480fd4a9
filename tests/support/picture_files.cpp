#include "support/picture_files.h"

#include <png.h>
#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <jpeglib.h>

namespace cs::test {
namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void flush_nothing(png_structp) {}

std::string encode_png(int width, int height, int color_type, const std::vector<png_bytep>& rows,
                       const std::vector<std::uint8_t>* palette, const std::vector<std::uint8_t>* trns) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("png encode failed");
  }
  png_set_write_fn(png, &out, append_bytes, flush_nothing);
  png_set_IHDR(png, info, width, height, 8, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> pal;
  if (palette) {
    for (std::size_t i = 0; i + 2 < palette->size(); i += 3) pal.push_back({(*palette)[i], (*palette)[i + 1], (*palette)[i + 2]});
    png_set_PLTE(png, info, pal.data(), static_cast<int>(pal.size()));
  }
  if (trns && !trns->empty()) {
    png_set_tRNS(png, info, const_cast<png_bytep>(trns->data()), static_cast<int>(trns->size()), nullptr);
  }
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

std::string encode_png_rgba(const raster::Image& image) {
  std::vector<png_bytep> rows(image.height);
  for (int y = 0; y < image.height; ++y) rows[y] = const_cast<png_bytep>(image.pixel(0, y));
  return encode_png(image.width, image.height, PNG_COLOR_TYPE_RGBA, rows, nullptr, nullptr);
}

std::string encode_png_palette(int width, int height, const std::vector<std::uint8_t>& indices,
                               const std::vector<std::uint8_t>& palette_rgb, const std::vector<std::uint8_t>& trns) {
  std::vector<png_bytep> rows(height);
  for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(indices.data() + static_cast<std::size_t>(y) * width);
  return encode_png(width, height, PNG_COLOR_TYPE_PALETTE, rows, &palette_rgb, &trns);
}

std::string encode_jpeg(const raster::Image& image, int quality) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.pixel(0, cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

std::string png_declaring_size(std::string png, std::uint32_t w, std::uint32_t h) {
  auto put_be32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  };
  put_be32(16, w);  // IHDR data: width, height at bytes 16 and 20
  put_be32(20, h);
  std::uint32_t c = 0xFFFFFFFFu;  // CRC over the chunk type and its 13 data bytes
  for (std::size_t i = 12; i < 29; ++i) {
    c ^= static_cast<std::uint8_t>(png[i]);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  put_be32(29, ~c);
  return png;
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {
raster::Image filled(int w, int h) {
  raster::Image image(w, h);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    image.rgba[i] = 200;
    image.rgba[i + 1] = 40;
    image.rgba[i + 2] = 90;
    image.rgba[i + 3] = 255;
  }
  return image;
}
}  // namespace

std::string small_png(int w, int h) { return encode_png_rgba(filled(w, h)); }
std::string small_jpeg(int w, int h) { return encode_jpeg(filled(w, h)); }

std::string data_url(const std::string& media_type, const std::string& bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return "data:" + media_type + ";base64," + text;
}

void put_le16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8 & 0xFF));
}

void put_le32(std::string& out, std::uint32_t v) {
  put_le16(out, v & 0xFFFF);
  put_le16(out, v >> 16);
}

}  // namespace cs::test
