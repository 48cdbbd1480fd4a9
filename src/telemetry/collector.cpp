#include "telemetry/collector.h"

#include "telemetry/collector_loop.h"

namespace cs {

void get_system_info(AppState& state) { run_collector(state, CollectorEnv{}); }

}  // namespace cs
