#include "telemetry/collector.h"

#include <chrono>
#include <thread>

namespace cs {

// Placeholder until the collector lands: publishes empty tables once.
void get_system_info(AppState& state) {
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  state.isok_system_info = true;
}

}  // namespace cs
