#pragma once
// The frame last handed to the screen, for the web admin's mirror. It is kept
// only while somebody watches: a copy asked for within the last kWatched.
// Meanwhile the display loop copies in only the boxes that changed; unwatched,
// the copy is let go, and the first tick after the next request takes the
// frame whole again.
#include "raster/box.h"
#include "raster/image.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace cs::playback {

class FrameMirror {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kWatched{60};

  // Watched from the start, so the first frames are there for the first page.
  explicit FrameMirror(Clock::time_point now = Clock::now()) : watched_(now) {}

  // The display loop's frame, which differs from the one before it only inside
  // the damage boxes.
  void update(const raster::Image& frame, const std::vector<raster::Box>& damage, Clock::time_point now = Clock::now());
  // A copy of the frame; null while there is none (nothing shown yet, or not
  // watched until now: the next tick brings it).
  std::shared_ptr<const raster::Image> copy(Clock::time_point now = Clock::now());

 private:
  std::mutex mutex_;
  raster::Image frame_;  // empty while not kept
  Clock::time_point watched_;
};

}  // namespace cs::playback
