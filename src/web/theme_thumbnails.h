#pragma once
// Small pictures of the built-in themes for the settings page: a theme's two
// panels drawn as the screen shows them, at a third of their size, one above
// the other.
#include "foundation/json.h"
#include "web/panel_preview.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace cs::web {

inline constexpr int kThumbnailWidth = 320;
inline constexpr int kThumbnailPanelHeight = 125;
inline constexpr int kThemeCount = 4;

class ThemeThumbnails {
 public:
  // The PNG of theme (0 to 3) from config's built-in panels, drawn by preview
  // at the first request and kept while those panels stay as they are;
  // nullopt for another theme or one whose panels config does not hold.
  // Throws what the preview throws (PreviewBusy).
  std::optional<std::string> png(PanelPreview& preview, const Json& config, long long theme);

 private:
  struct Kept {
    std::string panels;  // the panels it was drawn from, as text
    std::string png;
  };
  std::mutex mutex_;
  std::map<long long, Kept> kept_;
};

}  // namespace cs::web
