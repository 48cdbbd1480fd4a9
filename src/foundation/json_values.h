#pragma once
// Conversions of stored and sent JSON values to the types the records need.
#include "foundation/json.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace cs {

// A value that does not convert (a text that is not a whole number, null, ...).
struct ValueTypeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Whole number: a JSON number is truncated toward zero, a text holding a whole
// number (blanks around it allowed) is read, a boolean is 0 or 1; anything else
// throws ValueTypeError.
long long json_to_int(const Json& value);
// The same rule for a form field's text.
long long text_to_int(const std::string& text);

// Text form: a text as it is, anything else in its compact JSON form.
std::string json_to_text(const Json& value);

// false, 0, empty text, null and empty arrays or objects are false; all else true.
bool json_truthy(const Json& value);

// A stored number read as a number: 1 and 1.0 are 1; texts, booleans,
// fractions and non-numbers are nothing.
std::optional<long long> stored_whole_number(const Json& v);

// A whole number (json_to_int's rule) within [min, max]; nullopt for anything else.
std::optional<long long> whole_number_within(const Json& value, long long min, long long max);

// The frame period in seconds from a setup object's "refresh": a number or
// numeric text from 0 to 3600; missing, negative, larger or not a number gives 1.
double refresh_seconds(const Json& setup);

}  // namespace cs
