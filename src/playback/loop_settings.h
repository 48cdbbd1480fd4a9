#pragma once
// Reading the display loop's settings from a configuration object.
#include "base/json.h"

#include <stdexcept>
#include <string>

namespace cs {

struct SettingError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Truth value of a stored setting: false, 0, "", null and empty containers are false.
bool truth_value(const Json& value);

// A whole number of seconds: a number (a fraction is cut off) or text holding a
// whole number; anything else throws SettingError.
long long whole_number(const Json& value);

// The frame period: a number or numeric text; negative, missing or not a number gives 1.
double refresh_seconds(const Json& setup);

// setup[key], or SettingError naming the missing key.
const Json& required(const Json& setup, const std::string& key);

// The playlist of built-in panels: for each entry n of mianban, diy[n - 1];
// entries of 0 or less count from the end of diy.
Json build_playlist(const Json& config);

// An integer setting published as a number; a value that is not an integer gives fallback.
long long integer_or(const Json& value, long long fallback);

}  // namespace cs
