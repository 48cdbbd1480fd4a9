#include "playback/resolve.h"

#include "platform/local_time.h"
#include "sources/source_unit.h"

#include <ctime>

namespace cs::playback {

FrameClock frame_clock(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  const std::tm tm = platform::local_tm(secs);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

Value get_element_value(const Json& element, const FrameClock& clock, bool panel_just_shown, const ResolveState& state,
                        const telemetry::TelemetryTables& tables, ResolveCaches& caches) {
  sources::ResolveInputs in{clock, panel_just_shown, state.host_system, tables,
                            {state.remote.mutex, state.remote.http_get}, caches};
  return sources::resolve_value(element, in);
}

}  // namespace cs::playback
