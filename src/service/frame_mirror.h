#pragma once
// The frame last handed to the screen, for the web admin's mirror. The display
// loop copies in only the boxes that changed; a reader takes a copy out.
#include "raster/box.h"
#include "raster/image.h"

#include <memory>
#include <mutex>
#include <vector>

namespace cs {

class FrameMirror {
 public:
  // The frame now equals `frame` inside the damage boxes (and as before
  // outside them). The first update takes the whole frame.
  void update(const Image& frame, const std::vector<Box>& damage);
  // A copy of the frame; null before the first update.
  std::shared_ptr<const Image> copy() const;

 private:
  mutable std::mutex mutex_;
  Image frame_;  // empty until the first update
};

}  // namespace cs
