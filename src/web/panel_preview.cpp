#include "web/panel_preview.h"

#include "foundation/file_names.h"

#include "foundation/console.h"
#include "config/data_url.h"
#include "config/element_kinds.h"
#include "config/label_rewrite.h"
#include "config/panel_store.h"
#include "elements/element_kind.h"
#include "playback/history_store.h"
#include "foundation/json_values.h"
#include "foundation/value_text.h"
#include "raster/decode.h"
#include "raster/resize.h"
#include "playback/picture_cache.h"
#include "playback/background_cache.h"
#include "raster/png_encode.h"

#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string_view>

namespace cs::web {

Json elements_as_shown(const Json& sensor) {
  Json out = sensor;
  for (Json& element : out) {
    if (!element.is_object()) continue;
    auto group = element.find("label_name2");
    auto label = element.find("label");
    if (group == element.end() || !group->is_string() || group->get_ref<const std::string&>().empty()) continue;
    if (label == element.end() || !label->is_string()) continue;
    *label = config::rewrite_label(group->get<std::string>(), label->get<std::string>());
  }
  return out;
}

void prune_graph_lines(const WebState& state) {
  Json panels = config::load_custom_panels(state.paths);
  for (Json& panel : panels) panel["sensor"] = elements_as_shown(panel["sensor"]);
  try {
    const JsonSnapshot stored = state.config.load_config();
    if (auto diy = stored->find("diy"); diy != stored->end() && diy->is_array()) {
      for (const Json& panel : *diy) panels.push_back(panel);
    }
  } catch (const std::exception&) {
    return;
  }
  state.graph_history.keep_only(playback::graph_keys(panels));
}

namespace {

// A picture the editor sent with the panel as a data URL, decoded within max_pixels.
raster::Image picture_from_data_url(const Json& value, std::uint64_t max_pixels) {
  if (!value.is_string()) throw std::invalid_argument("picture data is not text");
  return raster::decode_image(config::parse_data_url(value.get_ref<const std::string&>()).bytes, max_pixels);
}

// The element pictures chosen in the editor and not saved yet, under names made
// from their content (so the pass's rotation cache never mixes two of them);
// each place of an element of `shown` that has one names it as its picture.
// Together they keep within the frame's layer budget.
std::map<std::string, std::shared_ptr<const playback::Picture>> pending_pictures(const Json& sensor, Json& shown) {
  std::map<std::string, std::shared_ptr<const playback::Picture>> pending;
  std::uint64_t pixels = 0;
  for (std::size_t i = 0; i < sensor.size() && i < shown.size(); ++i) {
    const Json& element = sensor[i];
    if (!element.is_object()) continue;
    for (const Json::json_pointer& place : elements::picture_places(element)) {
      if (!element.contains(place) || !element.at(place).is_object()) continue;
      const Json& holder = element.at(place);
      auto data = holder.find("picData");
      if (data == holder.end() || !json_truthy(*data)) continue;
      const auto not_loaded = [](const std::string& why) { say("图片加载失败: " + why); };
      try {
        raster::Image image = picture_from_data_url(*data, playback::kMaxPicturePixels);
        pixels += static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height);
        if (pixels > playback::kMaxFrameLayerPixels) {
          not_loaded("the unsaved pictures exceed the frame's layers");
          continue;
        }
        char name[40];
        const std::string_view bytes(reinterpret_cast<const char*>(image.rgba.data()), image.rgba.size());
        std::snprintf(name, sizeof name, "unsaved-%016zx.png", std::hash<std::string_view>{}(bytes));
        auto picture = std::make_shared<playback::Picture>();
        picture->image = std::move(image);
        pending.emplace(name, std::move(picture));
        if (shown[i].contains(place) && shown[i].at(place).is_object()) shown[i].at(place)["pic"] = name;
      } catch (const std::exception& e) {  // a data URL that does not decode
        not_loaded(e.what());
      }
    }
  }
  return pending;
}

}  // namespace

PanelPreview::PanelPreview(const playback::PassState& state)
    : state_(state),
      elements_(playback::make_element_pass_context(state, playback::PassCacheBytes::share(playback::kPreviewCacheShare))),
      backgrounds_(playback::kBackgroundCacheBytes / 2) {}

raster::Image PanelPreview::draw(const Json& panel, std::chrono::system_clock::time_point clock) {
  if (!panel.is_object()) throw std::invalid_argument("the panel is not an object");
  static const Json kNoElements = Json::array();
  auto sensor_it = panel.find("sensor");
  const Json& sensor = sensor_it != panel.end() ? *sensor_it : kNoElements;
  if (!sensor.is_array()) throw std::invalid_argument("sensor is not a list");
  Json shown = elements_as_shown(sensor);

  {
    std::unique_lock lock(gate_mutex_);
    if (!gate_free_.wait_for(lock, playback::kPreviewWait, [this] { return !drawing_; }))
      throw PreviewBusy("another preview is being drawn");
    drawing_ = true;
  }
  struct Release {
    PanelPreview& self;
    ~Release() {
      {
        std::lock_guard lock(self.gate_mutex_);
        self.drawing_ = false;
      }
      self.gate_free_.notify_one();
    }
  } release{*this};
  const auto deadline = std::chrono::steady_clock::now() + playback::kPreviewTimeBudget;

  raster::Image frame(raster::kFrameWidth, raster::kFrameHeight);
  auto img = panel.find("img");
  auto img_data = panel.find("imgData");
  if (img_data != panel.end() && json_truthy(*img_data)) {
    // A background chosen in the editor and not saved yet.
    try {
      raster::Image background = picture_from_data_url(*img_data, playback::kMaxBackgroundPixels);
      frame = background.width == raster::kFrameWidth && background.height == raster::kFrameHeight
                  ? std::move(background)
                  : raster::resize_lanczos(background, raster::kFrameWidth, raster::kFrameHeight);
    } catch (const std::exception& e) {
      say(std::string("打开图片时发生错误: ") + e.what());
    }
  } else if (img != panel.end() && img->is_string() && plain_file_name(img->get<std::string>())) {
    try {
      // Scaled once; a background re-uploaded under the same name shows its new content.
      // A built-in panel's background ships with the program, as on the screen.
      const bool built_in = config::panel_kind(panel.value("type", Json())) == config::PanelKind::built_in;
      const std::filesystem::path folder = built_in ? state_.paths.resource_dir / "sys_img" : state_.paths.picture_dir;
      frame = *backgrounds_.scaled_background(folder / img->get<std::string>());
    } catch (const std::exception& e) {
      say(std::string("打开图片时发生错误: ") + e.what());
    }
  }
  playback::set_pending_pictures(*elements_, pending_pictures(sensor, shown));
  // Graphs show the line the screen has drawn for this panel; the preview adds no samples.
  auto id = panel.find("id");
  playback::use_graph_history(*elements_, id != panel.end() ? plain_text(*id) : std::string(), false);
  try {
    playback::draw_panel_elements(*elements_, frame, shown, clock, false, deadline);
  } catch (const std::exception& e) {
    say(std::string("未知错误：") + e.what());
  }
  playback::set_pending_pictures(*elements_, {});
  // Each preview is a round of its own: the caches keep what this one drew (the
  // next preview of the panel in the editor draws mostly the same), not the
  // clock texts and readings of every earlier one.
  playback::end_playlist_round(*elements_);
  return frame;
}

bool RateLimiter::allow(const std::string& client, double now_seconds) {
  std::lock_guard lock(mutex_);
  auto [it, fresh] = buckets_.try_emplace(client, Bucket{burst_, now_seconds});
  Bucket& b = it->second;
  if (!fresh) {
    b.tokens = std::min(burst_, b.tokens + (now_seconds - b.last) * rate_);
    b.last = now_seconds;
  }
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  if (buckets_.size() > 1024) {  // forget clients whose buckets are full again
    for (auto i = buckets_.begin(); i != buckets_.end();) {
      if (i->first != client && i->second.tokens + (now_seconds - i->second.last) * rate_ >= burst_) {
        i = buckets_.erase(i);
      } else {
        ++i;
      }
    }
  }
  return true;
}

std::string last_frame_png(playback::FrameMirror& mirror) {
  const std::shared_ptr<const raster::Image> frame = mirror.copy();
  return frame ? raster::encode_png_rgb(*frame) : std::string();
}

}  // namespace cs::web
