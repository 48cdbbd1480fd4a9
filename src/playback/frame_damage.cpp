#include "playback/frame_damage.h"

#include "raster/paste.h"

#include <cstring>
#include <stdexcept>

namespace cs {
namespace {

void encode_span(const std::uint8_t* src, std::uint8_t* dst, int count) {
  for (int i = 0; i < count; ++i, src += 4, dst += 2) {
    const unsigned v = (src[0] & 0xF8u) << 8 | (src[1] & 0xFCu) << 3 | src[2] >> 3;
    dst[0] = static_cast<std::uint8_t>(v);
    dst[1] = static_cast<std::uint8_t>(v >> 8);
  }
}

}  // namespace

DamageEncoder::DamageEncoder() : sent_(kBytes), scratch_(kBytes), marked_(kBytes / kBlock) {}

const std::vector<std::size_t>& DamageEncoder::update(const Image& frame, const std::vector<Box>& damage) {
  if (frame.width != kFrameWidth || frame.height != kFrameHeight) {
    throw std::invalid_argument("frame must be 960 x 376");
  }
  constexpr std::size_t kRow = static_cast<std::size_t>(kFrameWidth) * 2;
  changed_.clear();
  if (whole_) {
    for (int y = 0; y < kFrameHeight; ++y) encode_span(frame.pixel(0, y), &sent_[y * kRow], kFrameWidth);
    scratch_ = sent_;
    changed_.resize(marked_.size());
    for (std::size_t i = 0; i < changed_.size(); ++i) changed_[i] = i;
    whole_ = false;
    return changed_;
  }
  const Box screen{0, 0, kFrameWidth, kFrameHeight};
  std::size_t lo = marked_.size(), hi = 0;
  for (Box b : damage) {
    b = intersect(b, screen);
    for (int y = b.y0; y < b.y1; ++y) {
      const std::size_t at = y * kRow + static_cast<std::size_t>(b.x0) * 2;
      encode_span(frame.pixel(b.x0, y), &scratch_[at], b.width());
      const std::size_t first = at / kBlock, last = (at + static_cast<std::size_t>(b.width()) * 2 - 1) / kBlock;
      for (std::size_t k = first; k <= last; ++k) marked_[k] = 1;
      lo = std::min(lo, first);
      hi = std::max(hi, last + 1);
    }
  }
  for (std::size_t k = lo; k < hi; ++k) {
    if (!marked_[k]) continue;
    marked_[k] = 0;
    const std::size_t at = k * kBlock;
    if (std::memcmp(&scratch_[at], &sent_[at], kBlock) != 0) {
      std::memcpy(&sent_[at], &scratch_[at], kBlock);
      changed_.push_back(k);
    }
  }
  return changed_;
}

void restore_boxes(Image& frame, const Image& background, const std::vector<Box>& boxes) {
  for (const Box& b : boxes) copy_region(frame, background, b);
}

}  // namespace cs
