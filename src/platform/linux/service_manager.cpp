#include "platform/service_manager.h"

#include <systemd/sd-daemon.h>

namespace cs::platform {

void notify_service_manager(const std::string& message) {
  // Without NOTIFY_SOCKET sd_notify does nothing; a failed send changes nothing here.
  ::sd_notify(0, message.c_str());
}

std::optional<std::chrono::microseconds> service_watchdog_period() {
  uint64_t usec = 0;
  if (::sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return std::nullopt;
  return std::chrono::microseconds(usec);
}

}  // namespace cs::platform
