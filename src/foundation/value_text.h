#pragma once
// Values as text: the plain text form of a resolved value, the formatting of a
// text element's value with fixed digit counts, and the byte-count formatters.
#include "foundation/json.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cs {

// A resolved value (text, integer, real, boolean, JSON object or array) is kept
// as JSON; absent (type 6 only) is JSON null.
using Value = Json;

// Raised for a value that cannot be shown with the asked digit counts.
struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Shortest text that reads back as the same double: 45.0, 0.1, 1e-05, 1.5e+16, inf, nan.
std::string double_repr(double v);

// The unformatted text of a value: text unchanged, integers in decimal, reals as
// double_repr, "True"/"False"; absent gives the empty text, objects and arrays
// their compact JSON.
std::string plain_text(const Value& v);

// A text read as a floating-point number (blanks around it, sign and exponent
// allowed, inf and nan too); nullopt when it is not one.
std::optional<double> parse_float(std::string_view text);

// A value formatted with integer width I and D decimals (see the cases in the tests).
std::string format_value(const Value& v, long long integer_digits, long long decimal_digits);

// Fixed-point text with `decimals` digits after the point, correctly rounded from
// the exact double (halves to even).
std::string fixed_text(double v, int decimals);

// Byte counts for people.
std::string bytes_to_speed(double bytes, double interval = 1.0);
std::string bytes_to_storage(double gigabytes, double interval = 1.0);
std::string format_bytes(const Value& input);

}  // namespace cs
