#pragma once
// Picture decoding (PNG, JPEG) to RGBA.
#include "raster/image.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace cs {

struct RasterError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Largest picture accepted, in pixels; a larger one is refused before its pixels are read.
constexpr std::uint64_t kMaxDecodePixels = 40'000'000;
// Largest picture file read, in bytes.
constexpr std::size_t kMaxPictureFileBytes = 64u << 20;

// Reads a PNG or JPEG file (recognised by its content) into RGBA. Throws RasterError
// with a readable message for a missing, unreadable, unknown or oversized picture.
Image decode_image_file(const std::filesystem::path& path);
Image decode_image(const std::string& bytes);

}  // namespace cs
