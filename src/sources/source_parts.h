#pragma once
// What the source units share: reading an element's address fields, the
// characters of label words, remembered parses and the catalogue's option record.
#include "config/element_kinds.h"
#include "elements/element_fields.h"
#include "foundation/json.h"
#include "foundation/lru_cache.h"
#include "platform/host_system.h"
#include "telemetry/remote_registry.h"
#include "telemetry/telemetry_store.h"

#include <string>

namespace cs::sources {

// The table, or null while it is not published.
const Json& table_or_null(const JsonSnapshot& snapshot);

// A label as text: a text as it is, any other value in its plain text form.
std::string label_text(const Json& label);

// Letters, digits, underscore, and every byte of a non-ASCII character.
bool is_word_byte(char c);

inline bool on_windows(platform::HostSystem system) { return system == platform::HostSystem::windows_host; }

// The running system's flat table (its disk lists among its keys).
inline const JsonSnapshot& flat_table(platform::HostSystem system, const telemetry::TelemetryTables& tables) {
  return on_windows(system) ? tables.system_info_win : tables.system_info_linux;
}

// One option of the editor's catalogue.
Json option(const std::string& label_name, const std::string& label, Json value, const std::string& label_name2,
            config::ValueSource type);

// The parse of label, remembered; a parse holds about as many bytes as its label.
template <typename Parsed, typename Parse>
Parsed parsed_label(LruCache<std::string, Parsed>& cache, const std::string& label, Parse parse) {
  if (const Parsed* hit = cache.find(label)) return *hit;
  Parsed parsed = parse(label);
  cache.put(label, parsed, kLruEntryOverhead + sizeof(Parsed) + 3 * label.size());
  return parsed;
}

}  // namespace cs::sources
