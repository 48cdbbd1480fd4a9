#pragma once
// custom_panels.json and the user image directory: the normalising reader, the
// editor's save, and the bookkeeping of which pictures the panels use.
#include "foundation/json.h"
#include "foundation/outcome.h"
#include "config/paths.h"
#include "platform/error_log.h"

#include <ctime>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cs::config {

// 32 lower-case hexadecimal digits from the system's random source.
std::string random_hex_id();
// A random (version 4) UUID in its canonical 36-character form.
std::string random_uuid();

// The stored custom panels with every missing field filled in; empty when the
// file is missing, the reason when it cannot be read or a value does not convert.
Outcome<Json> read_custom_panels(const Paths& paths);
// The same, empty when the file cannot be read (the reason is printed): for
// readers; a writer that adds to the store reads it with read_custom_panels.
Json load_custom_panels(const Paths& paths);

// The whole panels at the start of a store that cannot be read, filled in as
// the reader fills them; stops at the first one the reader would refuse.
Json salvage_custom_panels(const Paths& paths);

// The reason one panel record would make the store unreadable (not an object,
// elements that are not a list of objects, a value that does not convert);
// empty when the reader takes it.
std::string stored_panel_fault(const Json& panel);

// Every non-empty picture name the panels use: their `img` and their elements'
// pictures (their `pic` and those their kinds list).
std::set<std::string> collect_images(const Json& panels);

struct PanelSaveResult {
  std::size_t saved_parents = 0;
  std::size_t saved_children = 0;
};

// The editor's save of its request (the body as read JSON): turns data-URL
// pictures into files, writes the whole store atomically and deletes the
// pictures no panel uses any more. The caller holds the store's writer lock.
// Throws ValueTypeError for a value that does not convert or Base64 that does
// not decode, and any other exception for the remaining failures; on every
// failure custom_panels.json is unchanged and nothing is deleted.
// old_panels is the store as the caller read it, for the pictures to delete.
PanelSaveResult save_custom_panels(const Paths& paths, const Json& old_panels, const Json& request,
                                   std::time_t now, const platform::ErrorLog& log);

// Writes a panel list as the store's file, replacing it atomically.
void write_custom_panels(const Paths& paths, const Json& panels);

}  // namespace cs::config
