#include "telemetry/collector.h"

#include "telemetry/collector_loop.h"

namespace cs::telemetry {

void run_collector_thread(const CollectorState& state, ServiceCounters& counters) {
  run_collector(state, CollectorEnv{}, counters);
}

}  // namespace cs::telemetry
