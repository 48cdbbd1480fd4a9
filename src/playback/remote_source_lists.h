#pragma once
#include "foundation/json.h"
#include "telemetry/remote_registry.h"
#include "telemetry/telemetry_store.h"

namespace cs::playback {

// Rebuilds the Home Assistant entity list and the HTTP JSON source list from
// every element of the custom panels: a type-5 element adds its entity id to
// telemetry.ha_sensor (while ha_url and ha_token are set); a type-6 element adds
// the record of its (url, data) pair, reused from remote.config_cache when known.
// remote.http_get keeps its identity; only its contents are replaced.
void rebuild_remote_sources(telemetry::TelemetryStore& telemetry, telemetry::RemoteSourceRegistry& remote,
                            const Json& custom_panels);

}  // namespace cs::playback
