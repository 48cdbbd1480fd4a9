#pragma once
// What GET /metrics shows: the machine's values from the published telemetry
// tables and the service's own counters, in Prometheus's text format.
#include "foundation/service_counters.h"
#include "platform/host_system.h"
#include "telemetry/telemetry_store.h"

#include <string>

namespace cs::web {

// Reads only what it is given: tables already published and atomics, so a
// scrape never waits for the collector or the display loop. A value that is
// missing from the tables (or not a number) is left out.
std::string render_metrics(const telemetry::TelemetryTables& tables, platform::HostSystem host,
                           const ServiceCounters& counters);

}  // namespace cs::web
