#pragma once
#include "telemetry/collector_loop.h"

namespace cs::telemetry {

// The collector thread's body: samples the machine every cycle and publishes
// the telemetry tables into state until state.is_running turns false.
void get_system_info(const CollectorState& state);

}  // namespace cs::telemetry
