#pragma once
// What an element of a panel draws, from its stored `mode` number.
#include "foundation/json.h"

#include <cmath>

namespace cs {

enum class ElementMode { none = 0, text = 1, fan = 2, progress = 3, pointer = 4 };

// A stored `mode` compared as a number: 1 and 1.0 are text; any other value,
// and anything that is not a whole number from 1 to 4, is none.
inline ElementMode element_mode(const Json& mode) {
  double n = 0;
  if (mode.is_number_integer()) {
    const long long v = mode.get<long long>();
    n = v >= 1 && v <= 4 ? static_cast<double>(v) : 0;
  } else if (mode.is_number_float()) {
    n = mode.get<double>();
  }
  if (n != std::trunc(n) || n < 1 || n > 4) return ElementMode::none;
  return static_cast<ElementMode>(static_cast<int>(n));
}

}  // namespace cs
