#pragma once
// Frame updates that touch only what changed: the RGB565 form of the frame last
// sent is kept, and a new frame is encoded and compared only inside the boxes
// that can differ from it (the element pass's drawn boxes of this frame and of
// the one before).
#include "raster/box.h"
#include "raster/image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cs {

class DamageEncoder {
 public:
  static constexpr std::size_t kBlock = 47;
  static constexpr std::size_t kBytes = static_cast<std::size_t>(kFrameWidth) * kFrameHeight * 2;

  DamageEncoder();

  // The next update encodes the whole frame and reports every block.
  void reset() { whole_ = true; }

  // Encodes the pixels of frame (960 x 376) inside the damage boxes, RGB565
  // little-endian as the screen takes them, and returns, in increasing order,
  // the indices of the 47-byte blocks whose bytes differ from the kept frame;
  // the kept frame then becomes this one. Pixels outside the boxes must equal
  // the kept frame's.
  const std::vector<std::size_t>& update(const Image& frame, const std::vector<Box>& damage);

  // The kept frame's encoded bytes.
  const std::vector<std::uint8_t>& bytes() const { return sent_; }

 private:
  bool whole_ = true;
  std::vector<std::uint8_t> sent_;
  std::vector<std::uint8_t> scratch_;  // equals sent_ outside the bytes being compared
  std::vector<std::uint8_t> marked_;   // per block
  std::vector<std::size_t> changed_;
};

// Restores the boxes of frame from the background (both 960 x 376).
void restore_boxes(Image& frame, const Image& background, const std::vector<Box>& boxes);

}  // namespace cs
