#include "support/heavy_panel.h"

#include "playback/budgets.h"
#include "support/png_fixture.h"

#include <fstream>
#include <string>

namespace cs::test {

HeavyPanel heavy_panel(const std::filesystem::path& img_dir) {
  // Eight different pictures just under the element picture limit, so the
  // picture cache cannot hold them all and some are decoded on every pass.
  constexpr int kSide = 849;
  static_assert(static_cast<std::uint64_t>(kSide) * kSide <= playback::kMaxPicturePixels);
  for (int i = 0; i < 8; ++i) {
    write_png(img_dir / ("heavy" + std::to_string(i) + ".png"), kSide, kSide, static_cast<std::uint8_t>(30 * i), 90,
              200);
  }
  HeavyPanel panel{Json::array(), Json::object()};
  for (std::size_t i = 0; i < playback::kMaxElements; ++i) {
    const std::string pic = "heavy" + std::to_string(i % 8) + ".png";
    const std::string label = "sensor.heavy" + std::to_string(i);
    panel.hass[label] = 5.0 + static_cast<double>(i);  // a different angle per element
    switch (i % 3) {
      case 0:  // a pointer turned off the axes: its enlarged picture is about twice the original
        panel.sensor.push_back({{"mode", 4}, {"type", 5}, {"label", label}, {"x", 480}, {"y", 188},
                                {"minValue", 0}, {"maxValue", 100}, {"pic", pic}});
        break;
      case 1:
        panel.sensor.push_back({{"mode", 2}, {"type", 5}, {"label", label}, {"x", 480}, {"y", 188},
                                {"minAngle", 0}, {"maxAngle", 360}, {"minValue", 0}, {"maxValue", 200},
                                {"direction", 1}, {"pic", pic}, {"id", "h"}});
        break;
      default:  // the largest font, a text of the most characters
        panel.sensor.push_back({{"mode", 1}, {"type", 1}, {"label", "DATE_year"}, {"x", -200}, {"y", -300},
                                {"width", 1400}, {"height", 1000}, {"fontSize", playback::kMaxFontSize},
                                {"fontFamily", "default_font"}, {"fontColor", "#ffffff"}, {"fontWeight", "bold"},
                                {"textAlign", "left"}, {"integerDigits", -1}, {"decimalDigits", -1},
                                {"unit", std::string(playback::kMaxTextChars - 4, 'W')}});
    }
  }
  return panel;
}

long peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace cs::test
