#pragma once
// Built-in panels draw their sector and pointer pictures from the data directory's
// img folder, as custom panels do, while the pictures ship in the resource
// directory's sys_img. At start the ones the built-in panels name are put in place.
#include "foundation/json.h"
#include "config/paths.h"

#include <string>
#include <vector>

namespace cs::playback {

// For every picture of the sector, pointer and picture-by-value elements of the
// panels in config's `diy`, copies sys_img/<pic> to picture_dir/<pic> when picture_dir has no such
// file yet; a picture already there (the owner's own, or an earlier copy) is
// left alone. Names that are not plain file names are ignored. Each copy is
// written atomically and handed to the invoking user. Returns the names copied.
std::vector<std::string> install_builtin_pictures(const config::Paths& paths, const Json& config);

}  // namespace cs::playback
