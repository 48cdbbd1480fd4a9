#pragma once
// Picture decoding (PNG, JPEG, GIF, BMP, WebP) to RGBA.
#include "raster/image.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cs::raster {

struct RasterError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A picture refused for its size in pixels, before its pixels were read.
struct PictureTooLarge : RasterError {
  using RasterError::RasterError;
};

// Largest picture accepted, in pixels; a larger one is refused before its pixels are read.
constexpr std::uint64_t kMaxDecodePixels = 40'000'000;
// Largest picture file read, in bytes.
constexpr std::size_t kMaxPictureFileBytes = 64u << 20;

// The picture formats read, recognised by their first bytes.
enum class PictureFormat { unknown, png, jpeg, gif, bmp, webp };
PictureFormat picture_format(std::string_view bytes);
// The file name extension ("png", "jpg", "gif", "bmp", "webp") and the media
// type ("image/png", …) of a format; "" and "application/octet-stream" for unknown.
const char* picture_extension(PictureFormat format);
const char* picture_media_type(PictureFormat format);

// Reads a PNG, JPEG, GIF (its first picture), BMP or WebP file (recognised by
// its content) into RGBA. Throws RasterError
// with a readable message for a missing, unreadable, unknown or oversized picture;
// a picture of more than max_pixels is refused before its pixels are read.
Image decode_image_file(const std::filesystem::path& path, std::uint64_t max_pixels = kMaxDecodePixels,
                        std::size_t max_file_bytes = kMaxPictureFileBytes);
Image decode_image(const std::string& bytes, std::uint64_t max_pixels = kMaxDecodePixels);

}  // namespace cs::raster
