#pragma once
// The element pass: draws a panel's elements over a frame.
#include "service/app_state.h"
#include "foundation/json.h"
#include "raster/box.h"
#include "raster/image.h"

#include <chrono>
#include <memory>
#include <vector>

namespace cs {

// Caches the pass keeps between frames (fonts, pictures, layouts); owned by the
// display loop, used on its thread only.
struct ElementPassContext;

std::unique_ptr<ElementPassContext, void (*)(ElementPassContext*)> make_element_pass_context(AppState& state);

// Draws the elements of `sensor` (the panel's element list) onto frame. clock is
// the frame clock (taken at the start of the tick); shuaxin is true during the
// first frame of a panel showing. Layers are composited only when the whole
// pass completes; a failure escapes as an exception and leaves frame untouched.
void draw_panel_elements(ElementPassContext& context, Image& frame, const Json& sensor,
                         std::chrono::system_clock::time_point clock, bool shuaxin);

// The frame pixels the last completed pass composited onto (the union of the
// visible boxes of its layers); empty when it drew nothing or failed. Outside
// this box the frame is the background it was given.
Box last_drawn_bounds(const ElementPassContext& context);
// The same as a few disjoint boxes, one or more per drawn element.
const std::vector<Box>& last_drawn_boxes(const ElementPassContext& context);

}  // namespace cs
