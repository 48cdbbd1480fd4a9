// HTTP JSON sources: a document fetched from an element's url, shown at its
// key path (data), such as current.temperature_2m or list[-2].main.temp.
#include "sources/catalogue.h"
#include "sources/source_parts.h"
#include "sources/source_unit.h"

#include "foundation/text_trim.h"

#include <charconv>

namespace cs::sources {
namespace http_json_source {

// Reads a key as an integer: optional sign, decimal digits, blanks around.
std::optional<long long> key_as_integer(std::string_view key) {
  std::string_view s = trim_view(key);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  long long v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return negative ? -v : v;
}

long long positive_mod(long long a, long long n) {
  long long m = a % n;
  return m < 0 ? m + n : m;
}

Value resolve(const Json& element, ResolveInputs& in) {
  std::lock_guard lock(in.http.mutex);
  if (in.http.records.empty()) return "";
  const std::string url = label_text(elements::field(element, "url"));
  const std::string data = label_text(elements::field(element, "data"));
  for (const auto& record : in.http.records) {
    if (!record || record->url != url || record->data != data) continue;
    if (record->json_data.is_null()) return "";
    return get_nested_value(record->json_data, parse_nested_key(data), *record, in.panel_just_shown, in.caches.rng);
  }
  return "";
}

Json table_options(const CatalogueTables&) { return get_api_option(); }

// The address the editor asks for: the document's url, the key path and the fetch interval.
constexpr elements::FieldSpec kFields[] = {
    {.key = "url", .type = elements::FieldType::text, .label = "url", .hint = "http://", .wide = true},
    {.key = "data", .type = elements::FieldType::text, .label = "data"},
    {.key = "interval", .type = elements::FieldType::whole, .label = "interval", .min = 1},
};

}  // namespace http_json_source

std::vector<std::string> parse_nested_key(std::string_view path) {
  std::vector<std::string> keys;
  std::string piece;
  for (char c : path) {
    if (c == ']' || c == '\'' || c == '"') continue;
    if (c == '.' || c == '[') {
      if (!piece.empty()) keys.push_back(std::move(piece));
      piece.clear();
      continue;
    }
    piece += c;
  }
  if (!piece.empty()) keys.push_back(std::move(piece));
  return keys;
}

Json get_nested_value(const Json& document, const std::vector<std::string>& keys, telemetry::HttpGetRecord& record,
                      bool panel_just_shown, std::mt19937_64& rng) {
  const Json* cur = &document;
  for (const auto& key : keys) {
    if (cur->is_null()) return nullptr;
    if (cur->is_array()) {
      auto k = http_json_source::key_as_integer(key);
      if (!k) return nullptr;
      const long long n = static_cast<long long>(cur->size());
      long long index = 0;
      if (*k == -1) {
        index = n - 1;
      } else if (*k == -2) {
        if (n == 0) return nullptr;
        if (panel_just_shown) {
          record.cycle_indices = http_json_source::positive_mod(record.cycle_indices, n) + 1;
          index = record.cycle_indices - 1;
        } else {
          index = http_json_source::positive_mod(record.cycle_indices - 1, n);
        }
      } else if (*k == -3) {
        if (n == 0) return nullptr;
        if (panel_just_shown) {
          std::uniform_int_distribution<long long> pick(0, n - 1);
          record.cycle_indices = pick(rng);
          index = record.cycle_indices;
        } else {
          index = http_json_source::positive_mod(record.cycle_indices, n);
        }
      } else {
        index = *k < 0 ? n + *k : *k;
      }
      if (index < 0 || index >= n) return nullptr;
      cur = &(*cur)[static_cast<std::size_t>(index)];
    } else if (cur->is_object()) {
      auto it = cur->find(key);
      if (it == cur->end()) return nullptr;
      cur = &*it;
    } else {
      return nullptr;
    }
  }
  return *cur;
}

Json get_api_option() {
  return Json::array({option("GET API", "get_api", "NULL", "", config::ValueSource::http_json)});
}

extern const SourceUnit http_json_source_unit{
    .type = config::ValueSource::http_json,
    .name = "http_json",
    .resolve = http_json_source::resolve,
    .table_options = http_json_source::table_options,
    .fields = http_json_source::kFields,
};

}  // namespace cs::sources
