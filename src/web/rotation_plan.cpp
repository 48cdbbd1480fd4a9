#include "web/rotation_plan.h"

#include "foundation/json_values.h"
#include "playback/loop_settings.h"

namespace cs::web {

Json rotation_plan(const Json& config) {
  const Json empty = Json::object();
  auto stored = config.find("setup");
  const Json& setup = stored != config.end() && stored->is_object() ? *stored : empty;
  long long built_in = 0;
  try {
    built_in = static_cast<long long>(playback::build_playlist(config).size());
  } catch (const std::exception&) {
    // without the built-in panels' records (a hand-made file), one per entry of the list
    auto entries = config.find("mianban");
    if (entries != config.end() && entries->is_array()) built_in = static_cast<long long>(entries->size());
  }
  long long seconds = playback::kSwitchTime.fallback;
  try {
    seconds = playback::whole_setting(setup, playback::kSwitchTime);
  } catch (const std::exception&) {
    // the display loop reports a switch time it cannot read
  }
  return Json{{"custom_panels", json_truthy(setup.value("customPanel", Json(false)))},
              {"built_in", built_in},
              {"seconds", seconds}};
}

}  // namespace cs::web
