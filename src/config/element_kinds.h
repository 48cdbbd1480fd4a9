#pragma once
// The kinds a stored panel names by number: what an element draws (`mode`,
// the element kinds of elements/), where its value comes from (`type`), and
// whose a panel is (its `type`).
#include "elements/element_kind.h"
#include "foundation/json.h"
#include "foundation/json_values.h"

#include <optional>

namespace cs::config {

using elements::ElementMode;
using elements::element_mode;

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

inline ValueSource value_source(const Json& type) {
  return kinds_detail::kind_within(type, 1, 8, ValueSource::none);
}

inline PanelKind panel_kind(const Json& type) {
  return kinds_detail::kind_within(type, 5, 6, PanelKind::other);
}

}  // namespace cs::config
