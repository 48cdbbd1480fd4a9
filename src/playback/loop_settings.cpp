#include "playback/loop_settings.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace cs::playback {

long long whole_setting(const Json& setup, const WholeSetting& setting, std::string* problem) {
  const Json& value = required(setup, setting.key);
  // A real number too large for an integer is out of range, not malformed.
  const bool huge = value.is_number_float() && std::isfinite(value.get<double>()) &&
                    std::fabs(value.get<double>()) >= 9.2e18;
  const long long n = huge ? setting.max : json_to_int(value);
  if (!huge && n >= setting.min && n <= setting.max) return n;
  if (problem != nullptr) {
    *problem = std::string(setting.key) + " " + (huge ? value.dump() : std::to_string(n)) + " is outside " + std::to_string(setting.min) +
               "–" + std::to_string(setting.max) + ", using " + std::to_string(setting.fallback);
  }
  return setting.fallback;
}

const Json& required(const Json& setup, const std::string& key) {
  if (!setup.is_object()) throw SettingError("'setup' is not an object");
  auto it = setup.find(key);
  if (it == setup.end()) throw SettingError("missing key '" + key + "'");
  return *it;
}

Json build_playlist(const Json& config) {
  const Json& mianban = required(config, "mianban");
  const Json& diy = required(config, "diy");
  if (!mianban.is_array() || !diy.is_array()) throw SettingError("'mianban' and 'diy' must be lists");
  const long long count = static_cast<long long>(diy.size());
  Json playlist = Json::array();
  for (const Json& entry : mianban) {
    long long n = json_to_int(entry);
    long long index = n - 1;
    if (index < 0) index += count;
    if (index < 0 || index >= count) throw SettingError("list index out of range: mianban entry " + entry.dump());
    playlist.push_back(diy[static_cast<std::size_t>(index)]);
  }
  return playlist;
}

long long integer_or(const Json& value, long long fallback) {
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (std::trunc(d) == d && std::fabs(d) < 9.0e18) return static_cast<long long>(d);
  }
  return fallback;
}

}  // namespace cs::playback
