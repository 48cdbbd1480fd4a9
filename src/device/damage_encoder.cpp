#include "device/damage_encoder.h"

#include "device/rgb565.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace cs::device {
namespace {

std::uint64_t word_at(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Whether two blocks hold the same bytes: six overlapping 8-byte words each.
bool same_block(const std::uint8_t* a, const std::uint8_t* b) {
  static_assert(kBlockSize > 40 && kBlockSize <= 48);
  std::uint64_t diff = 0;
  for (std::size_t at : {std::size_t{0}, std::size_t{8}, std::size_t{16}, std::size_t{24}, std::size_t{32}, kBlockSize - 8}) {
    diff |= word_at(a + at) ^ word_at(b + at);
  }
  return diff == 0;
}

}  // namespace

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
  // Blocks touched by a damaged row are marked, then encoded straight from the
  // frame (pixels outside the boxes equal the kept frame's) and compared.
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
  // Each stretch of consecutive marked blocks is encoded a chunk at a time
  // (whole pixels covering the chunk's bytes) and compared block by block.
  constexpr std::size_t kChunk = 64;  // blocks
  std::uint8_t fresh[kChunk * kBlockSize + 2];
  for (std::size_t k = lo; k < hi;) {
    if (!marked_[k]) {
      ++k;
      continue;
    }
    std::size_t end = k;
    while (end < hi && end - k < kChunk && marked_[end]) marked_[end++] = 0;
    const std::size_t at = k * kBlockSize, stop = end * kBlockSize;
    const std::size_t p0 = at / 2, p1 = (stop - 1) / 2;
    encode_rgb565(frame.rgba.data() + p0 * 4, fresh, p1 - p0 + 1);
    const std::uint8_t* block = fresh + (at - p0 * 2);
    for (; k < end; ++k, block += kBlockSize) {
      std::uint8_t* kept = &sent_[k * kBlockSize];
      if (!same_block(block, kept)) {
        std::memcpy(kept, block, kBlockSize);
        changed_.push_back(k);
      }
    }
  }
  return changed_;
}

}  // namespace cs::device
