#pragma once
// The element pass: draws a panel's elements over a frame.
#include "config/paths.h"
#include "foundation/json.h"
#include "platform/host_system.h"
#include "playback/budgets.h"
#include "playback/history_store.h"
#include "playback/picture_cache.h"
#include "raster/box.h"
#include "raster/image.h"
#include "telemetry/remote_registry.h"
#include "telemetry/telemetry_store.h"

#include <chrono>
#include <map>
#include <string>
#include <memory>
#include <optional>
#include <vector>

namespace cs::playback {

// Caches the pass keeps between frames (fonts, pictures, layouts); owned by the
// display loop, used on its thread only.
struct ElementPassContext;

// What a pass reads and writes outside its caches: the folders of fonts and
// pictures, the published tables and whose they are, the HTTP JSON sources
// (value resolution advances their indices) and the graph lines.
struct PassState {
  const config::Paths& paths;
  platform::HostSystem host_system;
  const telemetry::TelemetryStore& telemetry;
  telemetry::RemoteSourceRegistry& remote;
  HistoryStore& graph_history;
};

// The byte budgets of a context's caches.
struct PassCacheBytes {
  std::size_t pictures = kPictureCacheBytes;
  std::size_t rotations = kRotationCacheBytes;
  std::size_t sectors = kSectorCacheBytes;
  std::size_t fonts = kFontCacheBytes;
  // Each budget divided by parts.
  static PassCacheBytes share(std::size_t parts);
};

std::unique_ptr<ElementPassContext, void (*)(ElementPassContext*)> make_element_pass_context(
    const PassState& state, const PassCacheBytes& bytes = {});

// Bytes held by the context's caches.
std::size_t pass_cache_bytes(const ElementPassContext& context);

// Draws the elements of `sensor` (the panel's element list) onto frame. clock is
// the frame clock (taken at the start of the tick); panel_just_shown is true during the
// first frame of a panel showing. Layers are composited only when the whole
// pass completes; a failure escapes as an exception and leaves frame untouched.
// Drawing keeps to the budgets of playback/budgets.h: an element over its budget
// is skipped with its failure message, elements past kMaxElements are not drawn,
// and once deadline has passed the remaining elements are skipped with a line.
void draw_panel_elements(ElementPassContext& context, raster::Image& frame, const Json& sensor,
                         std::chrono::system_clock::time_point clock, bool panel_just_shown,
                         std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// The same drawing for a frame kept between ticks (the display loop's). frame
// holds what the last update drew over background for this same element list
// (sensor, the same object); only the elements whose value changed are drawn
// again, with the ones overlapping them, after their boxes are restored from
// background. damage receives the frame boxes that may have changed: none
// when nothing did, the whole frame when everything was drawn. The first
// update, the one after forget_panel_frame or another element list, and the
// one after an element failed draw everything over a copy of background.
void update_panel_frame(ElementPassContext& context, raster::Image& frame, const raster::Image& background, const Json& sensor,
                        std::chrono::system_clock::time_point clock, bool panel_just_shown, std::vector<raster::Box>& damage,
                        std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
// The next update draws everything.
void forget_panel_frame(ElementPassContext& context);
// Ends a round in which every panel still shown was drawn whole at least
// once: what no pass asked for since the last round is let go: font faces,
// which keep their files' pages resident, and the texts, turned pointers and
// sector slices of readings that moved on.
void end_playlist_round(ElementPassContext& context);

// The panel whose graphs the next passes draw, by its `id`: their lines are
// kept in the state's history store under it. With record, a pass adds each
// graph's value to its line when the graph's period has passed (the display
// loop); without, it only reads the lines (the preview). Until called: the
// panel "" and no recording.
void use_graph_history(ElementPassContext& context, std::string panel_id, bool record);

// Pictures not stored yet (the editor's unsaved choices), drawn wherever an
// element names them as its picture, in place of files of the picture folder,
// until replaced by the next call.
void set_pending_pictures(ElementPassContext& context, std::map<std::string, std::shared_ptr<const Picture>> pictures);

// The frame pixels the last completed pass composited onto (the union of the
// visible boxes of its layers); empty when it drew nothing or failed. Outside
// this box the frame is the background it was given.
raster::Box last_drawn_bounds(const ElementPassContext& context);
// The same as a few disjoint boxes, one or more per drawn element.
const std::vector<raster::Box>& last_drawn_boxes(const ElementPassContext& context);

}  // namespace cs::playback
