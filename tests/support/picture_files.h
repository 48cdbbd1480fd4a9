#pragma once
// Writes small PNG and JPEG files for the picture tests.
#include "raster/image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cs::test {

// RGBA PNG bytes of an image.
std::string encode_png_rgba(const raster::Image& image);
// Palette PNG: indices per pixel, palette RGB triples, tRNS alpha per palette entry.
std::string encode_png_palette(int width, int height, const std::vector<std::uint8_t>& indices,
                               const std::vector<std::uint8_t>& palette_rgb, const std::vector<std::uint8_t>& trns);
// Baseline JPEG bytes (RGB) of an image, alpha dropped.
std::string encode_jpeg(const raster::Image& image, int quality = 95);

// The PNG with its header rewritten to declare w x h pixels (CRC fixed), for
// pictures that claim more than they hold.
std::string png_declaring_size(std::string png, std::uint32_t w, std::uint32_t h);

void write_bytes(const std::string& path, const std::string& bytes);

// Small real pictures of one colour, w x h.
std::string small_png(int w = 4, int h = 3);
std::string small_jpeg(int w = 4, int h = 3);
// "data:<media_type>;base64,<bytes in Base64>".
std::string data_url(const std::string& media_type, const std::string& bytes);

// Little-endian fields appended to hand-made picture files (BMP, GIF, icons).
void put_le16(std::string& out, std::uint32_t v);
void put_le32(std::string& out, std::uint32_t v);

}  // namespace cs::test
