// No libsensors on Windows: the sensor chips are read through the Windows
// telemetry sources instead, so this reader is never ready.
#include "platform/sensor_chips.h"

namespace cs::platform {

LmSensors::LmSensors(const std::filesystem::path&) {}

LmSensors::~LmSensors() = default;

LmSensors::Reading LmSensors::read() const { return {}; }

}  // namespace cs::platform
