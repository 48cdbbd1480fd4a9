#pragma once
// The MQTT reporter: one thread that keeps the link to the broker set in
// setup.mqtt, announces the machine to Home Assistant, sends its states and
// carries out its commands. It never touches the screen or the web admin; its
// state is in broker_status.
#include "mqtt/reporter_state.h"

#include <chrono>
#include <memory>

namespace cs::mqtt {

struct ReporterTimings {
  std::chrono::milliseconds settings_check{1000};  // how often setup.mqtt is read again
  std::chrono::seconds first_backoff{1};
  std::chrono::seconds max_backoff{60};
  std::chrono::seconds connect_answer{10};  // a broker that accepts but does not answer
  std::chrono::milliseconds stop_wait{2000};
};

class Reporter {
 public:
  explicit Reporter(const ReporterState& state, ReporterTimings timings = {});
  // Says "offline" on a clean stop and waits for the thread at most stop_wait.
  ~Reporter();
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace cs::mqtt
