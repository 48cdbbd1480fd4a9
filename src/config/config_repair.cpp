#include "config/config_repair.h"

#include "config/config_store.h"
#include "foundation/json_reader.h"
#include "foundation/json_values.h"
#include "platform/host_startup.h"

namespace cs::config {

namespace {

bool good_credentials(const Json& c) {
  if (!c.is_object()) return false;
  for (const char* key : {"username", "password"}) {
    auto it = c.find(key);
    if (it != c.end() && !it->is_string()) return false;
  }
  return true;
}

bool good_part(const std::string& key, const Json& value) {
  if (key == "credentials") return good_credentials(value) && value.contains("username") && value.contains("password");
  return value.is_object();  // setup
}

}  // namespace

std::string config_fault(const Json& config) {
  if (!config.is_object()) return "the settings file does not hold an object";
  if (auto credentials = config.find("credentials"); credentials != config.end() && !good_credentials(*credentials)) {
    return "'credentials' is not an object with a text user name and password";
  }
  if (auto setup = config.find("setup"); setup != config.end() && !setup->is_object()) return "'setup' is not an object";
  if (auto mianban = config.find("mianban"); mianban != config.end()) {
    if (!mianban->is_array()) return "'mianban' is not a list";
    for (const Json& n : *mianban) {
      if (!n.is_number()) return "'mianban' holds " + n.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
  }
  if (auto diy = config.find("diy"); diy != config.end()) {
    if (!diy->is_array()) return "'diy' is not a list";
    for (const Json& panel : *diy) {
      if (!panel.is_object()) return "'diy' holds a panel that is not an object";
    }
  }
  return {};
}

bool lacks_password(const Json& config) {
  if (!config.is_object()) return false;
  auto credentials = config.find("credentials");
  return credentials != config.end() && credentials->is_object() &&
         credentials->value("password", Json("")) == "";
}

Json shipped_config(const Paths& paths, const std::string& initial_password) {
  Outcome<Json> shipped = read_json_file(paths.resource_dir / platform::default_config_file_name(), kConfigJson);
  if (!shipped || !config_fault(shipped.value()).empty()) return default_config(initial_password);
  Json config = shipped.take();
  if (lacks_password(config)) config["credentials"]["password"] = initial_password;
  return config;
}

RepairedConfig repaired_config(const Paths& paths, const std::string& initial_password, std::string_view damaged_text,
                               const Json* last_good) {
  RepairedConfig out{shipped_config(paths, initial_password), {}};
  Outcome<Json> prefix = read_json_prefix(damaged_text, kConfigJson);
  for (const char* key : {"credentials", "setup"}) {
    if (prefix && prefix.value().is_object()) {
      auto it = prefix.value().find(key);
      if (it != prefix.value().end() && good_part(key, *it)) {
        out.config[key] = *it;
        out.recovered.push_back({key, Recovery::intact_part});
        continue;
      }
    }
    if (last_good != nullptr && last_good->is_object()) {
      auto it = last_good->find(key);
      if (it != last_good->end() && good_part(key, *it)) {
        out.config[key] = *it;
        out.recovered.push_back({key, Recovery::last_good_copy});
      }
    }
  }
  // The built-in panels shown follow the carried settings, as a settings save would choose them.
  const Json& setup = out.config["setup"];
  const Json* diy = out.config.contains("diy") ? &out.config["diy"] : nullptr;
  long long theme = -1;
  try {
    theme = json_to_int(setup.value("theme", Json(0)));
  } catch (const std::exception&) {
  }
  if (theme >= 0 && theme <= 3 && diy != nullptr && diy->is_array() &&
      static_cast<long long>(diy->size()) >= 2 * theme + 2) {
    out.config["mianban"] = mianban_for(theme, json_truthy(setup.value("controlParams", Json(true))),
                                        json_truthy(setup.value("controlDiskTemp", Json(true))));
  }
  return out;
}

}  // namespace cs::config
