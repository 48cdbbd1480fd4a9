#pragma once
#include <optional>
#include <string>
#include <vector>

namespace cs::telemetry {

struct HardwareSensor { std::string type; std::string name; std::optional<double> value; };
struct HardwareNode { std::string group; std::string name; std::string identifier; std::vector<HardwareSensor> sensors; std::vector<HardwareNode> sub; };

}  // namespace cs::telemetry
