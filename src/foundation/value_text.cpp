#include "foundation/value_text.h"

#include "foundation/text_trim.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace cs {
namespace {


// Pads an integer text to `width` characters with zeros after its sign, or
// replaces it with nines when it does not fit.
std::string fit_width(std::string int_text, long long width) {
  if (width <= 0) return int_text;
  const auto w = static_cast<std::size_t>(width);
  if (int_text.size() > w) return std::string(w, '9');
  if (int_text.size() < w) {
    const std::size_t at = (!int_text.empty() && int_text[0] == '-') ? 1 : 0;
    int_text.insert(at, w - int_text.size(), '0');
  }
  return int_text;
}

std::string integer_text(const Json& v) {
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  return std::to_string(v.get<std::int64_t>());
}

}  // namespace

std::string double_repr(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string sign;
  std::size_t pos = 0;
  if (sci[0] == '-') {
    sign = "-";
    pos = 1;
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (std::size_t i = pos; i < e; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  const int exp = std::stoi(sci.substr(e + 1));
  if (exp >= -4 && exp < 16) {
    std::string out = sign;
    if (exp >= 0) {
      const std::size_t int_len = static_cast<std::size_t>(exp) + 1;
      if (digits.size() <= int_len) {
        out += digits + std::string(int_len - digits.size(), '0') + ".0";
      } else {
        out += digits.substr(0, int_len) + "." + digits.substr(int_len);
      }
    } else {
      out += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    }
    return out;
  }
  std::string out = sign + digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  const int mag = exp < 0 ? -exp : exp;
  out += exp < 0 ? "e-" : "e+";
  if (mag < 10) out += "0";
  out += std::to_string(mag);
  return out;
}

std::string plain_text(const Value& v) {
  switch (v.type()) {
    case Json::value_t::string:
      return v.get<std::string>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return integer_text(v);
    case Json::value_t::number_float:
      return double_repr(v.get<double>());
    case Json::value_t::boolean:
      return v.get<bool>() ? "True" : "False";
    case Json::value_t::null:
    case Json::value_t::discarded:
      return "";
    default:
      return v.dump();
  }
}

std::optional<double> parse_float(std::string_view text) {
  std::string_view s = trim_view(text);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (res.ptr != s.data() + s.size()) return std::nullopt;
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero, as a float parser does.
    std::string copy(s);
    v = std::strtod(copy.c_str(), nullptr);
  } else if (res.ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

std::string fixed_text(double v, int decimals) {
  std::string buf(static_cast<std::size_t>(decimals) + 340, '\0');
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) throw FormatError("value cannot be written in fixed-point form");
  buf.resize(static_cast<std::size_t>(res.ptr - buf.data()));
  return buf;
}

std::string format_value(const Value& v, long long integer_digits, long long decimal_digits) {
  std::string int_text;
  std::string decimals;
  const bool with_decimals = decimal_digits > 0;
  const int d = with_decimals ? static_cast<int>(std::min<long long>(decimal_digits, 1000)) : 0;

  if (v.is_boolean() || v.is_number_integer()) {
    int_text = v.is_boolean() ? (v.get<bool>() ? "1" : "0") : integer_text(v);
    if (with_decimals) decimals.assign(static_cast<std::size_t>(d), '0');
  } else {
    double x = 0;
    if (v.is_number_float()) {
      x = v.get<double>();
    } else if (v.is_string()) {
      auto parsed = parse_float(v.get_ref<const std::string&>());
      if (!parsed) return plain_text(v);
      x = *parsed;
    } else if (v.is_null()) {
      throw FormatError("value is absent");
    } else {
      throw FormatError("a JSON " + std::string(v.type_name()) + " cannot be formatted as a number");
    }
    if (std::isnan(x)) return plain_text(v);
    if (std::isinf(x)) throw FormatError("cannot format an infinite value");
    if (!with_decimals) {
      double t = std::trunc(x);
      int_text = t == 0.0 ? "0" : fixed_text(t, 0);
    } else {
      std::string text = fixed_text(x, d);
      const std::size_t dot = text.find('.');
      int_text = text.substr(0, dot);
      decimals = text.substr(dot + 1);
    }
  }
  std::string out = fit_width(std::move(int_text), integer_digits);
  if (with_decimals) out += "." + decimals;
  return out;
}

std::string bytes_to_speed(double bytes, double interval) {
  static const char* const kUnits[] = {"B/s", "KB/s", "MB/s", "GB/s"};
  double rate = bytes / interval;
  int unit = 0;
  while (rate >= 1000 && unit < 3) {
    rate /= 1000;
    ++unit;
  }
  return fixed_text(rate, rate >= 100 ? 0 : 1) + " " + kUnits[unit];
}

std::string bytes_to_storage(double gigabytes, double interval) {
  static const char* const kUnits[] = {"GB", "TB", "PB"};
  double amount = gigabytes / interval;
  int unit = 0;
  while (amount >= 1024 && unit < 2) {
    amount /= 1024;
    ++unit;
  }
  return fixed_text(amount, amount >= 1024 ? 0 : 1) + " " + kUnits[unit];
}

std::string format_bytes(const Value& input) {
  constexpr double kGiB = 1073741824.0;
  double bytes = 0;
  if (input.is_string()) {
    std::string_view s = trim_view(input.get_ref<const std::string&>());
    std::string_view word = s.substr(0, s.find_first_of(" \t\n\r\f\v"));
    auto g = parse_float(word);
    if (!g) throw std::invalid_argument("not a number of gigabytes: '" + std::string(word) + "'");
    bytes = std::trunc(*g * kGiB);
  } else if (input.is_number() || input.is_boolean()) {
    bytes = std::trunc(input.is_boolean() ? (input.get<bool>() ? 1.0 : 0.0) : input.get<double>());
  } else {
    throw std::invalid_argument("not a byte count");
  }
  const double g = bytes / kGiB;
  if (g < 1024) return fixed_text(g, 1) + " GB";
  const double t = g / 1024;
  if (t < 1024) return fixed_text(t, 1) + " TB";
  return fixed_text(t / 1024, 1) + " PB";
}

}  // namespace cs
