// AIDA64's shared sensor block as the collector and the editor read it.
#include "telemetry/aida64_parse.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The parse messages go to standard output; libFuzzer reports on standard error.
  static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  cs::RepeatFilter notices;
  const cs::Json sensors = cs::telemetry::parse_aida64_data2(raw, notices);
  const cs::Json options = cs::telemetry::parse_aida64_data(raw);
  if (!sensors.is_object() || !options.is_array()) __builtin_trap();
  // Every sensor the collector keeps is the editor's last complete entry with its id.
  if (sensors.size() > options.size()) __builtin_trap();
  for (const auto& [id, fields] : sensors.items()) {
    const cs::Json* last = nullptr;
    for (const cs::Json& o : options) {
      if (o.at("label_name2") == id && o.at("label") != "" && o.at("value") != "") last = &o;
    }
    if (last == nullptr || last->at("label") != fields.at("label") || last->at("value") != fields.at("value") ||
        fields.at("label").get_ref<const std::string&>().empty()) {
      __builtin_trap();
    }
  }
  return 0;
}
