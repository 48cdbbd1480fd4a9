// Documents read from outside: the guarded reader, then the readers of panel
// records that take what it gives.
#include "foundation/json_reader.h"
#include "foundation/json_values.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  cs::Outcome<cs::Json> doc = cs::read_json(text, cs::JsonLimits{1u << 20, 64});
  if (!doc) return 0;
  const cs::Json& j = doc.value();
  // What the writers do with an accepted document must stay proportional.
  const std::string out = j.dump(2);
  if (out.size() > 64 * size + 64) __builtin_trap();
  cs::json_truthy(j);
  cs::refresh_seconds(j);
  if (j.is_object()) {
    for (const auto& [key, value] : j.items()) {
      cs::whole_number_within(value, -1000, 1000);
      cs::json_to_text(value);
    }
  }
  return 0;
}
