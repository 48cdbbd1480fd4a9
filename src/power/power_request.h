#pragma once
// The one request the power helper understands: "apply <mode> <model>", with
// the stored numbers of a power mode (0-5) and a device model (1 or 2), on one
// line. Anything else is refused.
#include "power/power_modes.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace cs::power {

// The longest request line, its line feed included.
inline constexpr std::size_t kMaxRequestBytes = 16;

struct PowerRequest {
  PowerMode mode;
  ModelType model;
};

struct RefusedRequest {
  std::string reason;
};

// The line without its line feed.
std::variant<PowerRequest, RefusedRequest> parse_power_request(std::string_view line);

// The request line, line feed included.
std::string power_request_line(PowerMode mode, ModelType model);

}  // namespace cs::power
