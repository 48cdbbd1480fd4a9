#include "config/setup_update.h"

#include "foundation/json_values.h"

#include <mutex>

namespace cs::config {

Json update_setup(ConfigStore& store, const Json& changes) {
  std::lock_guard writer(store.config_writer_lock());
  Json config = store.get_config();
  if (!config.contains("setup") || !config["setup"].is_object()) config["setup"] = Json::object();
  Json& setup = config["setup"];
  for (const auto& [key, value] : changes.items()) setup[key] = value;
  if (changes.contains("theme") || changes.contains("controlParams") || changes.contains("controlDiskTemp")) {
    long long theme = -1;
    try {
      theme = json_to_int(setup.value("theme", Json(0)));
    } catch (const std::exception&) {
      // a stored theme that is no number selects no built-in panels
    }
    if (theme >= 0 && theme <= 3) {
      config["mianban"] = mianban_for(theme, json_truthy(setup.value("controlParams", Json(false))),
                                      json_truthy(setup.value("controlDiskTemp", Json(false))));
    }
  }
  store.write_config(config);
  return config;
}

}  // namespace cs::config
