#pragma once
#include "foundation/service_counters.h"
#include "telemetry/collector_loop.h"

namespace cs::telemetry {

// The collector thread's body: samples the machine every cycle and publishes
// the telemetry tables into state until state.is_running turns false; each
// cycle's duration goes into counters.
void run_collector_thread(const CollectorState& state, ServiceCounters& counters);

}  // namespace cs::telemetry
