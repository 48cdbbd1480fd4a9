#include "foundation/json_values.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace cs {

long long text_to_int(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  const char* first = text.data() + begin;
  const char* last = text.data() + end;
  if (first != last && *first == '+') ++first;
  long long out = 0;
  auto [ptr, ec] = std::from_chars(first, last, out);
  if (first == last || ec != std::errc() || ptr != last) {
    throw ValueTypeError("invalid literal for int() with base 10: '" + text + "'");
  }
  return out;
}

long long json_to_int(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() &&
        value.get<unsigned long long>() > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
      throw ValueTypeError("integer out of range: " + value.dump());
    }
    return value.get<long long>();
  }
  if (value.is_number_float()) {
    double d = std::trunc(value.get<double>());
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) {
      throw ValueTypeError("cannot convert " + value.dump() + " to an integer");
    }
    return static_cast<long long>(d);
  }
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) return text_to_int(value.get<std::string>());
  throw ValueTypeError(std::string("int() argument must be a string or a number, not ") + value.type_name());
}

std::string json_to_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<long long> stored_whole_number(const Json& v) {
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9e15) return static_cast<long long>(d);
  }
  return std::nullopt;
}

bool json_truthy(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) return value.get<long long>() != 0;
  if (value.is_number_float()) return value.get<double>() != 0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return false;
}

std::optional<long long> whole_number_within(const Json& value, long long min, long long max) {
  long long n = 0;
  try {
    n = json_to_int(value);
  } catch (const ValueTypeError&) {
    return std::nullopt;
  }
  if (n < min || n > max) return std::nullopt;
  return n;
}

double refresh_seconds(const Json& setup) {
  constexpr double kFallback = 1;
  constexpr double kLongest = 3600;
  if (!setup.is_object()) return kFallback;
  auto it = setup.find("refresh");
  if (it == setup.end()) return kFallback;
  double value = -1;
  if (it->is_boolean()) {
    value = it->get<bool>() ? 1 : 0;
  } else if (it->is_number()) {
    value = it->get<double>();
  } else if (it->is_string()) {
    const std::string& s = it->get_ref<const std::string&>();
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    while (end != nullptr && std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (s.empty() || end == s.c_str() || *end != '\0') value = -1;
  }
  if (!std::isfinite(value) || value < 0 || value > kLongest) return kFallback;
  return value;
}

}  // namespace cs
