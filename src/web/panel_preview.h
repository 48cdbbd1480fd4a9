#pragma once
// The editor's exact preview: a panel drawn by the same background scaling and
// element pass as the display loop, over the current telemetry, and the frame
// last sent to the screen.
#include "foundation/json.h"
#include "playback/background_cache.h"
#include "playback/element_pass.h"
#include "playback/frame_mirror.h"
#include "raster/image.h"
#include "web/web_state.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace cs::web {

// The element list as the display loop draws it: labels of elements with a
// group (label_name2) rewritten to the group['a']['b'] form.
Json elements_as_shown(const Json& sensor);

// Drops the graph lines of elements that no stored panel (custom or built-in)
// has any more; with an unreadable configuration nothing is dropped.
void prune_graph_lines(const WebState& state);

struct PreviewBusy : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class PanelPreview {
 public:
  explicit PanelPreview(const playback::PassState& state);

  // The frame for panel (an object with `img` and `sensor`, as the editor sends
  // it) at clock: the background of `img` from the image directory (sys_img
  // of the resources for a built-in panel, `type` 5) scaled to
  // 960 x 376 (transparent when empty, missing or not a plain name), or of
  // `imgData` when the editor sends a picture not saved yet (a data URL, as in
  // a save; elements likewise with `picData`), then the
  // element pass with panel_just_shown false, so no rotation counter moves; graphs show
  // the lines the screen keeps for the panel's `id` and add no sample. A failing
  // pass leaves the background alone, as on the screen. The pass keeps to the
  // display loop's drawing budgets, with caches a share of the loop's that keep
  // what the last preview drew, and stops drawing elements after kPreviewTimeBudget. Throws
  // std::invalid_argument when panel is not an object or sensor not a list,
  // PreviewBusy when another preview held the pass for longer than kPreviewWait.
  raster::Image draw(const Json& panel, std::chrono::system_clock::time_point clock);

 private:
  const playback::PassState state_;
  // One preview at a time: the pass's caches are not shared. A flag under a
  // condition variable rather than a timed mutex, whose steady-clock wait the
  // thread checker of this toolchain cannot follow.
  std::mutex gate_mutex_;
  std::condition_variable gate_free_;
  bool drawing_ = false;
  std::unique_ptr<playback::ElementPassContext, void (*)(playback::ElementPassContext*)> elements_;
  playback::BackgroundCache backgrounds_;  // the last background, read again when its file changes
};

// At most `burst` requests at once per client, refilled at `per_second`.
class RateLimiter {
 public:
  RateLimiter(double burst, double per_second) : burst_(burst), rate_(per_second) {}
  bool allow(const std::string& client, double now_seconds);

 private:
  struct Bucket {
    double tokens;
    double last;
  };
  std::mutex mutex_;
  double burst_;
  double rate_;
  std::map<std::string, Bucket> buckets_;
};

// The frame last handed to the screen as PNG; empty when none was sent yet.
std::string last_frame_png(playback::FrameMirror& mirror);

}  // namespace cs::web
