#include "service/service_watch.h"

#include "platform/service_manager.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>

namespace cs::service {

namespace {

using Clock = std::chrono::steady_clock;

struct Passes {
  std::uint64_t display = 0;
  std::uint64_t collector = 0;
};

Passes passes_of(const ServiceProgress& progress) {
  return {progress.display_passes.load(), progress.collector_steps.load()};
}

}  // namespace

WatchTimings watch_timings_from_manager() {
  WatchTimings timings;
  timings.watchdog = platform::service_watchdog_period();
  return timings;
}

void run_service_watch(const ServiceProgress& progress, const std::atomic<bool>& is_running,
                       const WatchTimings& timings) {
  const auto ping_every = timings.watchdog ? std::chrono::duration_cast<Clock::duration>(*timings.watchdog / 2)
                                           : Clock::duration::max();
  // A short period is looked at often enough to keep it.
  const auto step = timings.watchdog
                        ? std::min<Clock::duration>(timings.step, std::max<Clock::duration>(ping_every / 4, std::chrono::milliseconds(1)))
                        : Clock::duration(timings.step);
  bool ready = false;
  std::string status_sent;
  Passes at_last_ping = passes_of(progress);
  Clock::time_point last_ping = Clock::now();

  while (is_running.load()) {
    const Passes now_passes = passes_of(progress);
    const WebPort web = progress.web_port.load();
    if (!ready && web != WebPort::starting && now_passes.display > 0) {
      platform::notify_service_manager("READY=1");
      ready = true;
    }
    std::string status = progress.status();
    if (web == WebPort::failed) status += status.empty() ? "web admin not listening" : "; web admin not listening";
    if (status != status_sent) {
      platform::notify_service_manager("STATUS=" + status);
      status_sent = status;
    }
    const Clock::time_point now = Clock::now();
    if (timings.watchdog && now - last_ping >= ping_every && now_passes.display != at_last_ping.display &&
        now_passes.collector != at_last_ping.collector) {
      platform::notify_service_manager("WATCHDOG=1");
      at_last_ping = now_passes;
      last_ping = now;
    }
    std::this_thread::sleep_for(step);
  }
  platform::notify_service_manager("STOPPING=1");
}

}  // namespace cs::service
