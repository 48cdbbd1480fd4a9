#pragma once
// Value resolution: the value an element shows, from the frame clock or one of
// the telemetry tables, by the source its `type` names (sources/).
#include "elements/element_fields.h"
#include "foundation/json.h"
#include "foundation/value_text.h"
#include "platform/host_system.h"
#include "sources/labels.h"
#include "telemetry/remote_registry.h"
#include "telemetry/telemetry_store.h"

#include <chrono>

namespace cs::playback {

using elements::MissingField;
using sources::FrameClock;
using sources::ResolveCaches;

// The local date and time at t.
FrameClock frame_clock(std::chrono::system_clock::time_point t);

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
Value get_element_value(const Json& element, const FrameClock& clock, bool panel_just_shown, const ResolveState& state,
                        const telemetry::TelemetryTables& tables, ResolveCaches& caches);

}  // namespace cs::playback
