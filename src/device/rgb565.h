#pragma once
// Frame encoding: RGBA 960 x 376 to little-endian RGB565, held as one contiguous
// buffer that reads as 15,360 blocks of 47 bytes.
#include "device/protocol.h"
#include "raster/image.h"

#include <cstring>
#include <span>

namespace cs {

struct EncodedFrame {
  Bytes bytes = Bytes(kFrameBytes);  // always kFrameBytes long

  std::span<const std::uint8_t, kBlockSize> block(std::size_t i) const {
    return std::span<const std::uint8_t, kBlockSize>(bytes.data() + i * kBlockSize, kBlockSize);
  }
};

// Encodes into out, reusing its buffer. The alpha channel is dropped; the low
// bits of each colour are cut off. Throws std::invalid_argument unless the
// image is 960 x 376 with a full RGBA buffer.
void convert_image_to_rgb565(const Image& image, EncodedFrame& out);
EncodedFrame convert_image_to_rgb565(const Image& image);

// True when block i differs between the two frames.
inline bool block_changed(const EncodedFrame& previous, const EncodedFrame& current, std::size_t i) {
  return std::memcmp(previous.bytes.data() + i * kBlockSize, current.bytes.data() + i * kBlockSize, kBlockSize) != 0;
}

}  // namespace cs
