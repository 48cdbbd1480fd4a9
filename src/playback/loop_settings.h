#pragma once
// Reading the display loop's settings from a configuration object.
#include "foundation/json.h"
#include "foundation/json_values.h"

#include <stdexcept>
#include <string>

namespace cs::playback {

using SettingError = ValueTypeError;

// A whole-number setting of the setup object with its range and its default.
struct WholeSetting {
  const char* key;
  long long min;
  long long max;
  long long fallback;
};
inline constexpr WholeSetting kSwitchTime{"switchTime", 1, 7 * 24 * 3600, 5};
inline constexpr WholeSetting kDiskUpdate{"diskUpdate", 1, 7 * 24 * 3600, 300};

// The setting's value. A missing key, or a value that is not a whole number,
// throws SettingError; a whole number out of range gives the default, and the
// reason in *problem when asked.
long long whole_setting(const Json& setup, const WholeSetting& setting, std::string* problem = nullptr);

// setup[key], or SettingError naming the missing key.
const Json& required(const Json& setup, const std::string& key);

// The playlist of built-in panels: for each entry n of mianban, diy[n - 1];
// entries of 0 or less count from the end of diy.
Json build_playlist(const Json& config);

// An integer setting published as a number; a value that is not an integer gives fallback.
long long integer_or(const Json& value, long long fallback);

}  // namespace cs::playback
