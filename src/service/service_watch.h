#pragma once
// The service's reports to the service manager (systemd): READY=1 once the web
// port listens (or failed to) and the display loop has made its first pass; STATUS= whenever
// the display loop's status changes; and, when the manager runs a watchdog,
// WATCHDOG=1 no more often than every half of its period and only when both
// the display loop and the collector have moved on since the last ping. A
// thread stuck for longer than the period stops the pings, and the manager
// restarts the service.
#include "service/progress.h"

#include <atomic>
#include <chrono>
#include <optional>

namespace cs::service {

struct WatchTimings {
  std::optional<std::chrono::microseconds> watchdog;  // the manager's period; none: no pings
  std::chrono::milliseconds step{250};                 // how often progress is looked at
};

// The period the manager announced (WATCHDOG_USEC), and the default step.
WatchTimings watch_timings_from_manager();

// Reports until is_running is cleared.
void run_service_watch(const ServiceProgress& progress, const std::atomic<bool>& is_running,
                       const WatchTimings& timings);

}  // namespace cs::service
