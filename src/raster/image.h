#pragma once
// The RGBA raster every picture, layer and frame uses: straight alpha, rows top
// to bottom, four bytes per pixel, one contiguous buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cs::raster {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes

  Image() = default;
  Image(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 0) {}

  bool empty() const { return width <= 0 || height <= 0; }
  std::uint8_t* pixel(int x, int y) { return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
  const std::uint8_t* pixel(int x, int y) const {
    return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

// 8-bit single-channel raster (masks).
struct Mask {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> data;

  Mask() = default;
  Mask(int w, int h, std::uint8_t fill = 0) : width(w), height(h), data(static_cast<std::size_t>(w) * h, fill) {}
};

constexpr int kFrameWidth = 960;
constexpr int kFrameHeight = 376;

}  // namespace cs::raster
