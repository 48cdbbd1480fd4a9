#pragma once
#include "service/app_state.h"

namespace cs::playback {

// Rebuilds the Home Assistant entity list and the HTTP JSON source list from
// every element of the custom panels: a type-5 element adds its entity id (while
// ha_url and ha_token are set); a type-6 element adds the record of its (url, data)
// pair, reused from config_cache when known. http_get keeps its identity; only
// its contents are replaced.
void rebuild_remote_sources(service::AppState& state, const Json& custom_panels);

}  // namespace cs::playback
