#pragma once
// Where the custom panels stand in the screen's rotation, for the editor's
// messages after a save: whether custom panels are shown at all, how many
// built-in panels come before them, and how long each panel stays.
#include "foundation/json.h"

namespace cs::web {

// {"custom_panels": bool, "built_in": count, "seconds": switch time} of a
// configuration; a setting that cannot be read counts as its default.
Json rotation_plan(const Json& config);

}  // namespace cs::web
