#pragma once
// The settings the display loop reads from Deriziz3.json and publishes: its own
// tick period, and what the collector's disk probes and power step follow. The
// display loop is their one writer; the collector is handed them read-only.
#include "power/power_modes.h"

#include <atomic>

namespace cs::telemetry {

struct PublishedSettings {
  std::atomic<double> refresh_seconds{1.0};
  std::atomic<long long> disk_update_seconds{300};
  std::atomic<power::PowerMode> power_mode{power::PowerMode::none};
  std::atomic<power::ModelType> model_type{power::ModelType::first};
};

}  // namespace cs::telemetry
