#pragma once
// The collector's lists of Home Assistant entities and HTTP JSON sources, kept
// in step with Deriziz3.json and custom_panels.json by the collector alone.
#include "foundation/json.h"
#include "telemetry/collector_loop.h"
#include "telemetry/remote_registry.h"
#include "telemetry/telemetry_store.h"

namespace cs::telemetry {

// Rebuilds the Home Assistant entity list and the HTTP JSON source list from
// every element of the custom panels: a type-5 element adds its entity id to
// telemetry.ha_sensor (while ha_url and ha_token are set); a type-6 element adds
// the record of its (url, data) pair, reused from remote.config_cache when known.
// remote.http_get keeps its identity; only its contents are replaced.
void rebuild_remote_sources(TelemetryStore& telemetry, RemoteSourceRegistry& remote, const Json& custom_panels);

// What the lists were last made from; collector_start fills it.
void note_remote_sources_made(const CollectorState& state, double panels_time);

// At the start of every cycle's polls: when Deriziz3.json or custom_panels.json
// has changed since the lists were made, takes the Home Assistant address and
// token from the settings again and rebuilds the lists. A file that cannot be
// read leaves the lists as they are, with one line.
void follow_remote_source_files(const CollectorState& state);

}  // namespace cs::telemetry
