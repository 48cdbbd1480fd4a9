#include "device/damage_encoder.h"

#include "device/rgb565.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace cs::device {

DamageEncoder::DamageEncoder() : sent_(kFrameBytes), marked_(kBlockCount) {}

std::vector<raster::Box> whole_frame() { return {raster::Box{0, 0, raster::kFrameWidth, raster::kFrameHeight}}; }

const std::vector<std::size_t>& DamageEncoder::update(const raster::Image& frame, const std::vector<raster::Box>& damage) {
  changed_.clear();
  if (whole_) {
    convert_image_to_rgb565(frame, sent_);
    changed_.resize(kBlockCount);
    for (std::size_t i = 0; i < kBlockCount; ++i) changed_[i] = i;
    whole_ = false;
    return changed_;
  }
  check_frame_size(frame);
  // Blocks touched by a damaged row are marked, then each is encoded straight
  // from the frame (pixels outside the boxes equal the kept frame's) and compared.
  constexpr std::size_t kRow = static_cast<std::size_t>(raster::kFrameWidth) * 2;
  const raster::Box screen{0, 0, raster::kFrameWidth, raster::kFrameHeight};
  std::size_t lo = kBlockCount, hi = 0;
  for (raster::Box b : damage) {
    b = raster::intersect(b, screen);
    if (b.empty()) continue;
    for (int y = b.y0; y < b.y1; ++y) {
      const std::size_t at = y * kRow + static_cast<std::size_t>(b.x0) * 2;
      const std::size_t first = at / kBlockSize, last = (at + static_cast<std::size_t>(b.width()) * 2 - 1) / kBlockSize;
      for (std::size_t k = first; k <= last; ++k) marked_[k] = 1;
      lo = std::min(lo, first);
      hi = std::max(hi, last + 1);
    }
  }
  std::uint8_t block[kBlockSize + 1];  // whole pixels covering one block
  for (std::size_t k = lo; k < hi; ++k) {
    if (!marked_[k]) continue;
    marked_[k] = 0;
    const std::size_t at = k * kBlockSize;
    const std::size_t p0 = at / 2, p1 = (at + kBlockSize - 1) / 2;
    encode_rgb565(frame.rgba.data() + p0 * 4, block, p1 - p0 + 1);
    const std::uint8_t* fresh = block + (at - p0 * 2);
    if (std::memcmp(fresh, &sent_[at], kBlockSize) != 0) {
      std::memcpy(&sent_[at], fresh, kBlockSize);
      changed_.push_back(k);
    }
  }
  return changed_;
}

}  // namespace cs::device
