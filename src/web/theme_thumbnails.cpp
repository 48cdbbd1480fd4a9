#include "web/theme_thumbnails.h"

#include "config/config_store.h"
#include "playback/loop_settings.h"
#include "raster/paste.h"
#include "raster/png_encode.h"
#include "raster/resize.h"

#include <chrono>
#include <exception>

namespace cs::web {

namespace {

// The two panels of theme, as the playlist would hold them with both built-in panels on.
std::optional<Json> theme_panels(const Json& config, long long theme) {
  if (theme < 0 || theme >= kThemeCount || !config.is_object()) return std::nullopt;
  Json chosen = config;
  chosen["mianban"] = config::mianban_for(theme, true, true);
  try {
    Json panels = playback::build_playlist(chosen);
    if (panels.size() != 2) return std::nullopt;
    return panels;
  } catch (const std::exception&) {  // no such panels stored
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> ThemeThumbnails::png(PanelPreview& preview, const Json& config, long long theme) {
  const std::optional<Json> panels = theme_panels(config, theme);
  if (!panels) return std::nullopt;
  const std::string source = panels->dump(-1, ' ', false, Json::error_handler_t::replace);
  std::lock_guard lock(mutex_);
  auto kept = kept_.find(theme);
  if (kept != kept_.end() && kept->second.panels == source) return kept->second.png;
  raster::Image thumbnail(kThumbnailWidth, 2 * kThumbnailPanelHeight);
  int y = 0;
  for (const Json& panel : *panels) {
    const raster::Image frame = preview.draw(panel, std::chrono::system_clock::now());
    raster::paste(thumbnail, raster::resize_lanczos(frame, kThumbnailWidth, kThumbnailPanelHeight), 0, y);
    y += kThumbnailPanelHeight;
  }
  Kept& entry = kept_[theme];
  entry = {source, raster::encode_png_rgb(thumbnail)};
  return entry.png;
}

}  // namespace cs::web
