// Element labels and JSON key paths as stored in panels (imported panels too).
#include "playback/labels.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size == 0)
    return 0;
  const std::string_view in(reinterpret_cast<const char *>(data) + 1, size - 1);
  static const cs::Json doc = cs::Json::parse(
      R"({"a": {"b": [1, 2, {"c": "x"}]}, "list": [{"main": {"temp": 3}}], "k": null})");
  // A label that does not parse raises the element's own failure; anything
  // else escaping (or a crash) is a fault.
  try {
    switch (data[0] % 6) {
    case 0:
      cs::playback::parse_storage_label(in);
      break;
    case 1:
      cs::playback::parse_subpath2(in);
      break;
    case 2: {
      auto keys = cs::playback::parse_hardware_label(in);
      cs::playback::get_hardware_value(doc, keys);
      break;
    }
    case 3:
      if (auto label = cs::playback::parse_sensor_label(in))
        cs::playback::get_sensor_value(*label, doc);
      break;
    case 4:
      if (auto q = cs::playback::parse_query(in))
        cs::playback::get_current_value(doc, *q);
      break;
    default: {
      auto keys = cs::playback::parse_nested_key(in);
      cs::telemetry::HttpGetRecord record;
      static std::mt19937_64 rng(1);
      cs::playback::get_nested_value(doc, keys, record, data[0] & 8, rng);
      cs::playback::get_chip_value(doc, in);
    }
    }
  } catch (const std::exception &) {
  }
  return 0;
}
