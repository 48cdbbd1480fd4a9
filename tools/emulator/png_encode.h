#pragma once
// The screen's picture as PNG: the RGB565 frame buffer expanded to 8 bits per colour.
#include "device/protocol.h"

#include <string>

namespace cs::emulator {

// frame_buffer holds 960 x 376 little-endian RGB565 values. Throws std::runtime_error.
std::string encode_frame_png(const device::Bytes& frame_buffer);

}  // namespace cs::emulator
