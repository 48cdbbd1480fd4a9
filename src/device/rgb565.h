#pragma once
// Frame encoding: RGBA 960 x 376 to little-endian RGB565, one contiguous buffer
// that reads as 15,360 blocks of 47 bytes.
#include "device/protocol.h"
#include "raster/image.h"

#include <cstddef>
#include <cstdint>

namespace cs::device {

// Encodes `pixels` RGBA pixels into 2 * pixels bytes. The alpha channel is
// dropped; the low bits of each colour are cut off.
void encode_rgb565(const std::uint8_t* rgba, std::uint8_t* out, std::size_t pixels);

// Throws std::invalid_argument unless the image is 960 x 376 with a full RGBA buffer.
void check_frame_size(const raster::Image& image);

// The whole frame, into out (resized to kFrameBytes, its buffer reused). Throws
// std::invalid_argument unless the image is 960 x 376 with a full RGBA buffer.
void convert_image_to_rgb565(const raster::Image& image, Bytes& out);
Bytes convert_image_to_rgb565(const raster::Image& image);

}  // namespace cs::device
