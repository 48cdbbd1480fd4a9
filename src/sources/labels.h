#pragma once
// The address grammars of element labels, each written by its source's unit:
// date labels, storage labels, hardware labels, AIDA64 sensor labels, snapshot
// queries, sensor-chip labels and JSON key paths; and the parses resolution
// remembers.
#include "foundation/json.h"
#include "foundation/lru_cache.h"
#include "telemetry/remote_registry.h"

#include <cstddef>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cs::service {
struct HttpGetRecord;
}  // namespace cs::service

namespace cs::sources {

// A label that does not follow its grammar.
struct LabelError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The local date and time at which the frame started.
struct FrameClock {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The text of a date label (DATE_year, DATE_h_m_s_1, ...), or nullopt for any other label.
std::optional<std::string> date_label_text(const std::string& label, const FrameClock& clock);

// storage_ssd[0]['temperature']: table name, index, literal key list.
struct StorageLabel {
  std::string table;
  long long index = 0;
  Json keys;  // what the key list reads as: normally a list of texts and integers
};
std::optional<StorageLabel> parse_storage_label(std::string_view label);

// The literal a text denotes: a list or tuple (as a JSON array), a quoted text,
// an integer or a real, True/False/None; nullopt when it is none of these.
std::optional<Json> parse_subpath2(std::string_view text);

// The value a storage label addresses in the flat table. Throws LabelError with
// the failure text (a missing name or key in single quotes); an index past the
// end of the list gives 0.
Json lookup_storage(const Json& flat_table, const StorageLabel& label);

// Hardware labels: the keys found left to right. Throws LabelError
// ("标签解析错误: ...").
std::vector<std::string> parse_hardware_label(std::string_view label);
// The value at the keys' path in the hardware tree, or 0.0.
Json get_hardware_value(const Json& tree, const std::vector<std::string>& keys);

// AIDA64 labels: sensor id and display label.
struct SensorLabel {
  std::string id;
  std::string display;
};
std::optional<SensorLabel> parse_sensor_label(std::string_view label);
// The entry's value, or 0 with a printed line when the id is unknown or its label differs.
Json get_sensor_value(const SensorLabel& label, const Json& table);

// Snapshot queries: section[entry label].
struct SnapshotQuery {
  std::string section;
  std::string label;
};
std::optional<SnapshotQuery> parse_query(std::string_view query);
// The first matching entry's `current`, or 0.0.
Json get_current_value(const Json& snapshot, const SnapshotQuery& query);

// JSON key paths: a.b[0], a['b'][0] and a[b].0 all give a, b, 0.
std::vector<std::string> parse_nested_key(std::string_view path);

// Walks a document along a key path; null when the path finds nothing. The
// special array indices -2 (cycle) and -3 (random) read and move the record's
// cycle_indices; the caller holds the HTTP sources' mutex.
Json get_nested_value(const Json& document, const std::vector<std::string>& keys, telemetry::HttpGetRecord& record,
                      bool panel_just_shown, std::mt19937_64& rng);

// sensors_data[chip][feature] for a chip__feature label, or 0.
Json get_chip_value(const Json& sensors_data, std::string_view label);

// The bytes the parses of each grammar may hold.
constexpr std::size_t kLabelCacheBytes = 256u << 10;

// Parse results remembered per label text, and the random source of the -3 index.
struct ResolveCaches {
  LruCache<std::string, std::optional<StorageLabel>> storage{kLabelCacheBytes};
  LruCache<std::string, std::optional<SnapshotQuery>> query{kLabelCacheBytes};
  LruCache<std::string, std::vector<std::string>> hardware{kLabelCacheBytes};  // parses that failed are not kept
  LruCache<std::string, std::optional<SensorLabel>> sensor{kLabelCacheBytes};
  std::mt19937_64 rng{std::random_device{}()};
};

}  // namespace cs::sources
