#include "elements/element_fields.h"

#include "foundation/hex_digits.h"

#include <cmath>

namespace cs::elements {
namespace {

std::string value_type_word(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "NoneType";
    case Json::value_t::array: return "list";
    case Json::value_t::object: return "dict";
    case Json::value_t::string: return "str";
    default: return "number";
  }
}

}  // namespace

const Json& field(const Json& element, const char* key) {
  auto it = element.find(key);
  if (it == element.end()) throw MissingField(key);
  return *it;
}

const Json& field_or(const Json& element, const char* key, const Json& fallback) {
  auto it = element.find(key);
  return it == element.end() ? fallback : *it;
}

double read_real(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    if (auto d = parse_float(v.get_ref<const std::string&>())) return *d;
    throw FieldError("could not convert string to float: '" + v.get<std::string>() + "'");
  }
  throw FieldError("float() argument must be a string or a real number, not '" + value_type_word(v) + "'");
}

long long read_int(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d)) throw FieldError("cannot convert float " + plain_text(v) + " to integer");
    return static_cast<long long>(std::trunc(d));
  }
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    std::size_t a = s.find_first_not_of(" \t\r\n");
    std::size_t b = s.find_last_not_of(" \t\r\n");
    if (a != std::string::npos) {
      std::string t = s.substr(a, b - a + 1);
      std::size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
      bool digits = i < t.size();
      for (std::size_t k = i; k < t.size(); ++k) digits = digits && t[k] >= '0' && t[k] <= '9';
      if (digits && t.size() < 19) return std::stoll(t);
    }
    throw FieldError("invalid literal for int() with base 10: '" + s + "'");
  }
  throw FieldError("int() argument must be a string or a number, not '" + value_type_word(v) + "'");
}

double css_to_actual(const Json& v, double dpi) {
  if (v.is_boolean()) return (v.get<bool>() ? 1.0 : 0.0) * dpi / 72;
  if (!v.is_number()) throw FieldError("length is not a number: " + v.dump());
  return v.get<double>() * dpi / 72;
}

int trunc_int(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 1e9) throw FieldError("position out of range");
  return static_cast<int>(std::trunc(v));
}

std::array<std::uint8_t, 4> parse_colour(const Json& v) {
  const std::string s = v.is_string() ? v.get<std::string>() : v.dump();
  const std::size_t n = s.size();
  if (n > 0 && s[0] == '#' && (n == 4 || n == 5 || n == 7 || n == 9)) {
    std::array<std::uint8_t, 4> out{0, 0, 0, 255};
    bool ok = true;
    const bool shorthand = n <= 5;
    const std::size_t parts = shorthand ? n - 1 : (n - 1) / 2;
    for (std::size_t i = 0; i < parts && ok; ++i) {
      int value = 0;
      if (shorthand) {
        const int h = hex_digit(s[1 + i]);
        ok = h >= 0;
        value = h * 17;
      } else {
        const int hi = hex_digit(s[1 + 2 * i]), lo = hex_digit(s[2 + 2 * i]);
        ok = hi >= 0 && lo >= 0;
        value = hi * 16 + lo;
      }
      out[i] = static_cast<std::uint8_t>(value);
    }
    if (ok) return out;
  }
  throw FieldError("unknown color specifier: '" + s + "'");
}

std::string element_text(const Value& value, const Json& element) {
  const long long digits_i = read_int(field(element, "integerDigits"));
  const long long digits_d = read_int(field(element, "decimalDigits"));
  std::string text = (digits_i == -1 && digits_d == -1) ? plain_text(value) : format_value(value, digits_i, digits_d);
  auto unit = element.find("unit");
  if (unit != element.end()) text += plain_text(*unit);
  return text;
}

}  // namespace cs::elements
