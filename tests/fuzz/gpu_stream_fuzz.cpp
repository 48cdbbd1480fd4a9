// The GPU tool's JSON stream: one gathered record, cleaned and read.
#include "foundation/json_reader.h"
#include "telemetry/intel_gpu_monitor.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string purified = cs::telemetry::IntelGpuMonitor::repair_stream_text(text);
  cs::Outcome<cs::Json> doc = cs::read_json(purified, cs::kToolJson);
  if (!doc) return 0;
  try {
    cs::telemetry::IntelGpuMonitor::_parse_render_load(doc.value());
    cs::telemetry::IntelGpuMonitor::_parse_power_load(doc.value());
  } catch (const std::exception&) {
  }
  return 0;
}
