#pragma once
// The kinds a stored panel names by number: what an element draws (`mode`),
// where its value comes from (`type`), and whose a panel is (its `type`).
#include "foundation/json.h"

#include <cmath>
#include <optional>

namespace cs::config {

// A stored number read as a number: 1 and 1.0 are 1; texts, booleans,
// fractions and non-numbers are nothing.
inline std::optional<long long> stored_whole_number(const Json& v) {
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9e15) return static_cast<long long>(d);
  }
  return std::nullopt;
}

enum class ElementMode { none = 0, text = 1, fan = 2, progress = 3, pointer = 4, graph = 5 };

enum class ValueSource {
  none = 0,
  machine = 1,           // the flat machine table and the date and time labels
  storage = 2,           // the disk lists
  hardware_monitor = 3,  // Windows only
  aida64 = 4,            // Windows only
  home_assistant = 5,
  http_json = 6,
  snapshot = 7,          // the structured snapshot tree
  sensor_chip = 8,       // lm-sensors chips
};

enum class PanelKind { other = 0, built_in = 5, custom = 6 };

namespace kinds_detail {
template <class Kind>
Kind kind_within(const Json& v, long long first, long long last, Kind none) {
  const std::optional<long long> n = stored_whole_number(v);
  return n && *n >= first && *n <= last ? static_cast<Kind>(*n) : none;
}
}  // namespace kinds_detail

inline ElementMode element_mode(const Json& mode) {
  return kinds_detail::kind_within(mode, 1, 5, ElementMode::none);
}

inline ValueSource value_source(const Json& type) {
  return kinds_detail::kind_within(type, 1, 8, ValueSource::none);
}

inline PanelKind panel_kind(const Json& type) {
  return kinds_detail::kind_within(type, 5, 6, PanelKind::other);
}

}  // namespace cs::config
