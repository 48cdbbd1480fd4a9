#pragma once
// The one way a setting changes: under the writer lock of Deriziz3.json, the
// stored file read afresh, the changed keys of setup merged in, the built-in
// panel list derived again when the theme or its panel switches changed, and
// the whole file replaced atomically. The settings page and the MQTT commands
// both change settings through it; the display loop sees the change at its
// next tick.
#include "config/config_store.h"
#include "foundation/json.h"

namespace cs::config {

// changes: the setup keys to store, each replacing the stored value whole.
// Returns the configuration as written. Throws when the file cannot be read
// or written (nothing is changed then).
Json update_setup(ConfigStore& store, const Json& changes);

}  // namespace cs::config
