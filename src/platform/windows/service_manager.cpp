#include "platform/service_manager.h"

namespace cs::platform {

// The Windows program is started at logon by a scheduled task, which waits for
// no readiness and watches nothing.
void notify_service_manager(const std::string&) {}

std::optional<std::chrono::microseconds> service_watchdog_period() { return std::nullopt; }

}  // namespace cs::platform
