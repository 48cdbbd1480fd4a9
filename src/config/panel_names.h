#pragma once
// A panel needs a name: one whose name is null, empty or only blanks is given
// a numbered one ("Panel 3"), the number the smallest from 1 that no other
// panel's name takes, so that every panel lists as something. A record
// without the key is left to the store's reader (which fills it in) and its
// save (which drops it).
#include "foundation/json.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace cs::config {

// true when the panel record has no name worth listing.
bool unnamed_panel(const Json& panel);

// pattern with "{n}" replaced by the smallest number from 1 whose name no
// panel of the list has.
std::string next_panel_name(const Json& panels, std::string_view pattern);

// Names every unnamed panel of the list in turn, each with the next free
// number; returns how many it named. A value that is not a list is left alone.
std::size_t name_unnamed_panels(Json& panels, std::string_view pattern);

}  // namespace cs::config
