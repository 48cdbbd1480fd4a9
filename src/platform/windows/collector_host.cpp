// The Windows collector's host steps. For now the Windows collector runs the
// common start and the remote polls only (clock, Home Assistant and HTTP JSON
// panels); its own sensor sources come later. The cycle keeps the collector's
// pace: the time a CPU sample would take.
#include "telemetry/collector_host.h"

#include <thread>

namespace cs::telemetry {

struct HostCollector {};

std::shared_ptr<HostCollector> collector_setup_host(service::AppState&, const CollectorEnv&) {
  return std::make_shared<HostCollector>();
}

void collector_cycle_host(service::AppState&, const CollectorEnv& env, HostCollector&) {
  std::this_thread::sleep_for(env.cpu_window);
}

}  // namespace cs::telemetry
