#include "playback/frame_mirror.h"

#include "raster/paste.h"

namespace cs::playback {

void FrameMirror::update(const raster::Image& frame, const std::vector<raster::Box>& damage, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (now - watched_ > kWatched) {
    frame_ = raster::Image();  // lets the memory go
    return;
  }
  if (frame_.width != frame.width || frame_.height != frame.height || frame_.rgba.empty()) {
    frame_ = frame;
    return;
  }
  for (const raster::Box& b : damage) raster::copy_region(frame_, frame, b);
}

std::shared_ptr<const raster::Image> FrameMirror::copy(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  watched_ = now;
  if (frame_.rgba.empty()) return nullptr;
  return std::make_shared<const raster::Image>(frame_);
}

}  // namespace cs::playback
