#include "telemetry/collector.h"

#include "telemetry/collector_loop.h"

namespace cs::telemetry {

void get_system_info(service::AppState& state, ServiceCounters& counters) {
  run_collector(state, CollectorEnv{}, counters);
}

}  // namespace cs::telemetry
