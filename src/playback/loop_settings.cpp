#include "playback/loop_settings.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace cs {

bool truth_value(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return !v.empty();
  return false;
}

long long whole_number(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > 9.0e18) throw SettingError("cannot convert float " + v.dump() + " to integer");
    return static_cast<long long>(std::trunc(d));
  }
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    std::size_t b = s.find_first_not_of(" \t\r\n\f\v");
    std::size_t e = s.find_last_not_of(" \t\r\n\f\v");
    if (b != std::string::npos) {
      std::string t = s.substr(b, e - b + 1);
      std::size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
      bool digits = i < t.size();
      for (std::size_t k = i; k < t.size(); ++k) digits = digits && std::isdigit(static_cast<unsigned char>(t[k]));
      if (digits && t.size() - i <= 18) return std::stoll(t);
    }
    throw SettingError("invalid literal for int() with base 10: '" + s + "'");
  }
  throw SettingError("int() argument must be a string or a number, not " + std::string(v.type_name()));
}

double refresh_seconds(const Json& setup) {
  auto it = setup.find("refresh");
  if (it == setup.end()) return 1;
  double value = -1;
  if (it->is_number() || it->is_boolean()) {
    value = it->is_boolean() ? (it->get<bool>() ? 1 : 0) : it->get<double>();
  } else if (it->is_string()) {
    const std::string& s = it->get_ref<const std::string&>();
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    while (end != nullptr && std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (s.empty() || end == s.c_str() || *end != '\0') value = -1;
  }
  if (!std::isfinite(value) || value < 0) return 1;
  return value;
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
    long long n = whole_number(entry);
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

}  // namespace cs
