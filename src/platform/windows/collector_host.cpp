// The Windows collector's host steps. For now the Windows collector runs the
// common start and the remote polls only; the Windows telemetry sources
// (system_info_win, the hardware tree, AIDA64) come in here.
#include "telemetry/collector_host.h"

#include <thread>

namespace cs {

struct HostCollector {};

std::shared_ptr<HostCollector> collector_setup_host(AppState&, const CollectorEnv&) {
  return std::make_shared<HostCollector>();
}

void collector_cycle_host(AppState&, const CollectorEnv& env, HostCollector&) {
  // The cycle keeps its pace without the CPU sample window.
  if (env.cpu_window.count() > 0) std::this_thread::sleep_for(env.cpu_window);
}

}  // namespace cs
