#pragma once
// Value resolution: the value an element shows, from the frame clock or one of
// the telemetry tables, chosen by the element's `type`.
#include "elements/element_fields.h"
#include "foundation/json.h"
#include "playback/budgets.h"
#include "playback/labels.h"
#include "playback/lru_cache.h"
#include "foundation/value_text.h"
#include "platform/host_system.h"
#include "telemetry/remote_registry.h"
#include "telemetry/telemetry_store.h"

#include <chrono>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace cs::playback {

using elements::MissingField;

// The local date and time at which the frame started.
struct FrameClock {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};
FrameClock frame_clock(std::chrono::system_clock::time_point t);

// Parse results remembered per label text, and the random source of the -3 index.
struct ResolveCaches {
  LruCache<std::string, std::optional<StorageLabel>> storage{kLabelCacheBytes};
  LruCache<std::string, std::optional<SnapshotQuery>> query{kLabelCacheBytes};
  LruCache<std::string, std::vector<std::string>> hardware{kLabelCacheBytes};  // parses that failed are not kept
  LruCache<std::string, std::optional<SensorLabel>> sensor{kLabelCacheBytes};
  std::mt19937_64 rng{std::random_device{}()};
};

// The text of a date label (DATE_year, DATE_h_m_s_1, ...), or nullopt for any other label.
std::optional<std::string> date_label_text(const std::string& label, const FrameClock& clock);

// What value resolution reads besides the tables: whose tables they are, and
// the HTTP JSON sources, whose indices it advances.
struct ResolveState {
  platform::HostSystem host_system;
  telemetry::RemoteSourceRegistry& remote;
};

// The value of one element. tables is a consistent copy of the published
// telemetry tables; state.host_system says whose (the Linux or the Windows flat
// table and disk lists; the hardware tree and AIDA64 only on Windows, the
// sensor chips only on Linux). Type-6 sources are read under state.remote.mutex.
// Expected misses give each source's fallback value; a record without `type`,
// or without an address field its type reads, throws MissingField, and so does
// a listed flat key that the Windows table lacks.
Value get_element_value(const Json& element, const FrameClock& clock, bool shuaxin, const ResolveState& state,
                        const telemetry::TelemetryTables& tables, ResolveCaches& caches);

}  // namespace cs::playback
