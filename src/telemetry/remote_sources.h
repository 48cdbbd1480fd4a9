#pragma once
// Home Assistant and HTTP JSON polls, run by the collector at the end of a cycle.
#include "platform/error_log.h"
#include "telemetry/http_fetch.h"
#include "telemetry/remote_registry.h"
#include "telemetry/telemetry_store.h"

#include <string>
#include <vector>

namespace cs::telemetry {

// Fetches the state of every listed entity (at most 8 at once) and sets its
// entry of hass_sensor as each answer arrives. Returns when all have finished.
void poll_home_assistant(TelemetryStore& telemetry, const platform::ErrorLog& log, const std::string& ha_url,
                         const std::string& ha_token, const std::vector<std::string>& ids,
                         const FetchLimits& limits = {});

// Fetches every due record of remote.http_get (at most 8 at once) and applies each
// result as it arrives. Returns when all have finished.
void poll_http_sources(RemoteSourceRegistry& remote, const platform::ErrorLog& log, const FetchLimits& limits = {});

}  // namespace cs::telemetry
