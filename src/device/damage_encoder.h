#pragma once
// What the screen holds, kept as the RGB565 bytes of the frame last sent. A new
// frame is encoded and compared only inside the boxes that can differ from it,
// and only the 47-byte blocks whose bytes changed are reported.
#include "device/protocol.h"
#include "raster/box.h"
#include "raster/image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cs::device {

class DamageEncoder {
 public:
  DamageEncoder();

  // The next update encodes the whole frame and reports every block.
  void reset() { whole_ = true; }
  bool next_is_whole() const { return whole_; }

  // Encodes the pixels of frame (960 x 376) inside the damage boxes and
  // returns, in increasing order, the indices of the blocks whose bytes differ
  // from the kept frame; the kept frame then becomes this one. Pixels outside
  // the boxes must equal the kept frame's. Throws std::invalid_argument for a
  // frame of another size.
  const std::vector<std::size_t>& update(const raster::Image& frame, const std::vector<raster::Box>& damage);

  // The kept frame's encoded bytes (kFrameBytes).
  const Bytes& bytes() const { return sent_; }

 private:
  bool whole_ = true;
  Bytes sent_;
  std::vector<std::uint8_t> marked_;  // per block
  std::vector<std::size_t> changed_;
};

// The whole screen as a damage list.
std::vector<raster::Box> whole_frame();

}  // namespace cs::device
