#pragma once
// What the settings page shows of the link to the MQTT broker: its state and
// the last error in words. Written by the MQTT reporter, read by the web admin.
#include <mutex>
#include <string>

namespace cs::service {

// tls_unavailable: the settings ask for TLS, which this build's MQTT library
// lacks; nothing connects until they change.
enum class BrokerState { off, connecting, connected, tls_unavailable };

struct BrokerReport {
  BrokerState state = BrokerState::off;
  std::string last_error;  // empty when there was none since the last connect
};

class BrokerStatus {
 public:
  BrokerReport get() const {
    std::lock_guard lock(mutex_);
    return report_;
  }
  void set_state(BrokerState state) {
    std::lock_guard lock(mutex_);
    report_.state = state;
    if (state != BrokerState::connecting) report_.last_error.clear();
  }
  void set_error(std::string text) {
    std::lock_guard lock(mutex_);
    report_.last_error = std::move(text);
  }

 private:
  mutable std::mutex mutex_;
  BrokerReport report_;
};

}  // namespace cs::service
