#include "playback/frame_mirror.h"

#include <gtest/gtest.h>

namespace cs::playback {
namespace {

using namespace std::chrono_literals;

// The mirror keeps a frame only while copies are asked for; a watcher coming
// back gets the whole frame from the next tick, not the boxes since.
TEST(FrameMirror, KeptWhileWatchedAndWholeAgainAfterAPause) {
  const FrameMirror::Clock::time_point t0{};
  FrameMirror mirror(t0);
  EXPECT_EQ(mirror.copy(t0), nullptr) << "nothing shown yet";

  raster::Image frame(4, 2);
  frame.pixel(0, 0)[0] = 1;
  mirror.update(frame, {}, t0 + 1s);  // the first frame is taken whole
  frame.pixel(3, 1)[0] = 2;
  frame.pixel(0, 1)[0] = 3;
  mirror.update(frame, {raster::Box{3, 1, 4, 2}}, t0 + 2s);
  auto seen = mirror.copy(t0 + 2s);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->pixel(0, 0)[0], 1);
  EXPECT_EQ(seen->pixel(3, 1)[0], 2);
  EXPECT_EQ(seen->pixel(0, 1)[0], 0) << "outside the boxes the frame is as it was handed over";

  // Unwatched for longer than kWatched: the copy is let go.
  mirror.update(frame, {}, t0 + 2s + FrameMirror::kWatched + 1s);
  const auto back = t0 + 3s + FrameMirror::kWatched;
  EXPECT_EQ(mirror.copy(back), nullptr);
  frame.pixel(1, 1)[0] = 4;
  mirror.update(frame, {}, back + 1s);  // no damage, yet taken whole
  seen = mirror.copy(back + 1s);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->pixel(0, 1)[0], 3);
  EXPECT_EQ(seen->pixel(1, 1)[0], 4);
}

}  // namespace
}  // namespace cs::playback
