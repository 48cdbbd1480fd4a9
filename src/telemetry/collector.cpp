#include "telemetry/collector.h"

#include "telemetry/collector_loop.h"

namespace cs::telemetry {

void get_system_info(const CollectorState& state) { run_collector(state, CollectorEnv{}); }

}  // namespace cs::telemetry
