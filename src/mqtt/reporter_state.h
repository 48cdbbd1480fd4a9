#pragma once
// What the MQTT reporter is handed: the settings it reads and the commands
// write, the telemetry it sends, the broker's link it is the one writer of,
// and the next-panel requests it makes to the display loop.
#include "config/config_store.h"
#include "platform/host_system.h"
#include "service/broker_status.h"
#include "telemetry/telemetry_store.h"

#include <atomic>

namespace cs::mqtt {

struct ReporterState {
  config::ConfigStore& config;
  platform::HostSystem host_system;
  const telemetry::TelemetryStore& telemetry;
  service::BrokerStatus& broker_status;
  std::atomic<unsigned long long>& next_panel_requests;
};

}  // namespace cs::mqtt
