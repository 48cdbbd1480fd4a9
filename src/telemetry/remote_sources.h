#pragma once
// Home Assistant and HTTP JSON polls, run by the collector at the end of a cycle.
#include "service/app_state.h"
#include "telemetry/http_fetch.h"

#include <string>
#include <vector>

namespace cs::telemetry {

// Fetches the state of every listed entity (at most 8 at once) and sets its
// entry of hass_sensor as each answer arrives. Returns when all have finished.
void poll_home_assistant(service::AppState& state, const std::string& ha_url, const std::string& ha_token,
                         const std::vector<std::string>& ids, const FetchLimits& limits = {});

// Fetches every due record of state.http_get (at most 8 at once) and applies each
// result as it arrives. Returns when all have finished.
void poll_http_sources(service::AppState& state, const FetchLimits& limits = {});

}  // namespace cs::telemetry
