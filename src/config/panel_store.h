#pragma once
// custom_panels.json and the user image directory: the normalising reader, the
// editor's save, and the bookkeeping of which pictures the panels use.
#include "foundation/json.h"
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
// file is missing or cannot be read (the error is printed).
Json load_custom_panels(const Paths& paths);

// Every non-empty picture name the panels use: their `img` and their elements' `pic`.
std::set<std::string> collect_images(const Json& panels);

// The body is not a JSON document.
struct PanelSaveBadJson : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PanelSaveResult {
  std::size_t saved_parents = 0;
  std::size_t saved_children = 0;
};

// The editor's save: turns data-URL pictures into files, writes the whole store
// atomically and deletes the pictures no panel uses any more. The caller holds
// the store's writer lock. Throws PanelSaveBadJson for a body that is not JSON,
// ValueTypeError for a value that does not convert or Base64 that does not
// decode, and any other exception for the remaining failures; on every failure
// custom_panels.json is unchanged and nothing is deleted.
PanelSaveResult save_custom_panels(const Paths& paths, const std::string& body, std::time_t now,
                                   const platform::ErrorLog& log);

// Writes a panel list as the store's file, replacing it atomically.
void write_custom_panels(const Paths& paths, const Json& panels);

}  // namespace cs::config
