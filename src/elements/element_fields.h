#pragma once
// Reading the fields of an element record the way the renderers need them.
#include "foundation/json.h"
#include "foundation/value_text.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace cs::elements {

// A field that an element record must have; what() is the name in single quotes.
struct MissingField : std::runtime_error {
  explicit MissingField(const std::string& key) : std::runtime_error("'" + key + "'") {}
};

// A field that is present but cannot be read as what its renderer needs.
struct FieldError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The field; throws MissingField (what(): the name in single quotes) when absent.
const Json& field(const Json& element, const char* key);
// The field, or fallback when absent.
const Json& field_or(const Json& element, const char* key, const Json& fallback);

// A number, a boolean or a numeric text as a real number; throws FieldError.
double read_real(const Json& v);
// An integer, a real (truncated) or an integer text; throws FieldError.
long long read_int(const Json& v);
// A stored length in frame pixels as a real number (dpi 72: unchanged); a text throws FieldError.
double css_to_actual(const Json& v, double dpi = 72);
// A position or length truncated toward zero to whole pixels; beyond a
// billion pixels either way, or not finite, throws FieldError.
int trunc_int(double v);
// #rgb, #rgba, #rrggbb or #rrggbbaa as RGBA; throws FieldError.
std::array<std::uint8_t, 4> parse_colour(const Json& v);

// The text of a text element: the value formatted with its digit counts (or its
// plain text form when both are -1), followed by the unit.
std::string element_text(const Value& value, const Json& element);

}  // namespace cs::elements
