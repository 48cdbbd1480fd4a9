#pragma once
// The texts of the settings page's MQTT and Home Assistant sections, in the
// page's three languages.
#include "foundation/json.h"

namespace cs::web {

// key -> text for language 0 (中文), 1 (English) or 2 (日本語).
const Json& reporting_texts(int language);

}  // namespace cs::web
