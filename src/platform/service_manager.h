#pragma once
// Messages to the service manager that started this process (systemd's notify
// socket): readiness, watchdog pings and a status line in words. Without one
// (started by hand, from a terminal, on Windows) they go nowhere.
#include <chrono>
#include <optional>
#include <string>

namespace cs::platform {

// Sends one message such as "READY=1", "WATCHDOG=1" or "STATUS=no screen found".
void notify_service_manager(const std::string& message);

// How often the manager wants a watchdog ping at the latest, when it watches
// this process; none when it does not.
std::optional<std::chrono::microseconds> service_watchdog_period();

}  // namespace cs::platform
