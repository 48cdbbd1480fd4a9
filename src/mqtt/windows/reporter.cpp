// Windows builds carry no MQTT library yet: the reporter only says so on the
// settings page's status line while MQTT is switched on.
#include "mqtt/reporter.h"

#include "mqtt/mqtt_settings.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace cs::mqtt {

struct Reporter::Impl {
  Impl(const ReporterState& s, ReporterTimings t) : state(s), timings(t) {}
  const ReporterState state;
  ReporterTimings timings;
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;

  void run() {
    std::unique_lock lock(mutex);
    while (!stop) {
      lock.unlock();
      bool enabled = false;
      try {
        JsonSnapshot config = state.config.load_config();
        enabled = config && config->contains("setup") && mqtt_settings(config->at("setup")).enabled;
      } catch (const std::exception&) {
      }
      if (enabled) {
        state.broker_status.set_error("MQTT not available in this build");
      } else {
        state.broker_status.set_state(service::BrokerState::off);  // and no error
      }
      lock.lock();
      wake.wait_for(lock, timings.settings_check, [&] { return stop; });
    }
  }
};

Reporter::Reporter(const ReporterState& state, ReporterTimings timings)
    : impl_(std::make_shared<Impl>(state, timings)) {
  impl_->thread = std::thread([impl = impl_] { impl->run(); });
}

Reporter::~Reporter() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stop = true;
  }
  impl_->wake.notify_all();
  impl_->thread.join();
}

}  // namespace cs::mqtt
