// Element labels and JSON key paths as stored in panels (imported panels too).
#include "telemetry/remote_registry.h"
#include "telemetry/telemetry_store.h"
#include "sources/labels.h"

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
      cs::sources::parse_storage_label(in);
      break;
    case 1:
      cs::sources::parse_subpath2(in);
      break;
    case 2: {
      auto keys = cs::sources::parse_hardware_label(in);
      cs::sources::get_hardware_value(doc, keys);
      break;
    }
    case 3:
      if (auto label = cs::sources::parse_sensor_label(in))
        cs::sources::get_sensor_value(*label, doc);
      break;
    case 4:
      if (auto q = cs::sources::parse_query(in))
        cs::sources::get_current_value(doc, *q);
      break;
    default: {
      auto keys = cs::sources::parse_nested_key(in);
      cs::telemetry::HttpGetRecord record;
      static std::mt19937_64 rng(1);
      cs::sources::get_nested_value(doc, keys, record, data[0] & 8, rng);
      cs::sources::get_chip_value(doc, in);
    }
    }
  } catch (const std::exception &) {
  }
  return 0;
}
