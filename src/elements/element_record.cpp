#include "elements/element_record.h"

#include "foundation/json_values.h"

#include <stdexcept>

namespace cs::elements {
namespace {

// How a field of every record is read.
enum class Reading {
  as_is,     // kept as it is
  whole,     // a whole number
  text,      // its text form
  box,       // a whole number that a sent record must have
  source,    // kept as it is, in records of an HTTP JSON source only
};

struct CommonField {
  const char* key;
  Reading reading;
  const char* fallback;  // JSON text
};

// In the order the store writes them.
constexpr CommonField kCommonFields[] = {
    {"itemName", Reading::as_is, "\"未命名子项\""},
    {"mode", Reading::whole, "1"},
    {"direction", Reading::whole, "1"},
    {"type", Reading::whole, "0"},
    {"label_name2", Reading::as_is, "\"\""},
    {"label", Reading::text, "\"未命名\""},
    {"value", Reading::text, "\"0\""},
    {"x", Reading::as_is, "0"},
    {"y", Reading::as_is, "0"},
    {"width", Reading::box, "100"},
    {"height", Reading::box, "40"},
    {"fontColor", Reading::as_is, "\"#ffffff\""},
    {"fontSize", Reading::whole, "14"},
    {"fontFamily", Reading::text, "\"default_font\""},
    {"fontWeight", Reading::as_is, "\"normal\""},
    {"unit", Reading::as_is, "\"\""},
    {"integerDigits", Reading::whole, "-1"},
    {"decimalDigits", Reading::whole, "-1"},
    {"textAlign", Reading::as_is, "\"left\""},
    {"minAngle", Reading::whole, "0"},
    {"maxAngle", Reading::whole, "360"},
    {"minValue", Reading::whole, "0"},
    {"maxValue", Reading::whole, "100"},
    {"xz_x", Reading::whole, "0"},
    {"xz_y", Reading::whole, "0"},
    {"pic", Reading::as_is, "\"\""},
    {"url", Reading::source, "\"\""},
    {"data", Reading::source, "\"\""},
    {"interval", Reading::source, "60"},
};

// The defaults of kCommonFields by key, read once.
const Json& common_defaults() {
  static const Json defaults = [] {
    Json out = Json::object();
    for (const CommonField& f : kCommonFields) out[f.key] = Json::parse(f.fallback);
    return out;
  }();
  return defaults;
}

bool number_or_text(const Json& v) { return v.is_number() || v.is_string(); }

const FieldSpec* spec_of(const ElementKind* kind, const std::string& key) {
  if (!kind) return nullptr;
  for (const FieldSpec& f : kind->fields) {
    if (key == f.key) return &f;
  }
  return nullptr;
}

// A field kept as a number or a text: missing or of another type, a stored
// record gets fallback (or nothing when null) and a sent one is refused.
Json number_or_text_field(const Json& element, const char* key, Origin origin, const Json* fallback) {
  auto it = element.find(key);
  if (it != element.end() && number_or_text(*it)) return *it;
  if (it != element.end() && origin == Origin::sent) {
    throw ValueTypeError(std::string("'") + key + "' is neither a number nor a text");
  }
  return fallback ? *fallback : Json();
}

Json common_field(const Json& element, const CommonField& f, const Json& fallback, Origin origin,
                  const std::string& id) {
  auto it = element.find(f.key);
  if (it == element.end()) {
    if (f.reading == Reading::box && origin == Origin::sent) {
      throw std::runtime_error("element " + id + " has no '" + f.key + "'");
    }
    return fallback;
  }
  switch (f.reading) {
    case Reading::whole:
    case Reading::box: return json_to_int(*it);
    case Reading::text: return json_to_text(*it);
    case Reading::as_is:
    case Reading::source: break;
  }
  return *it;
}

}  // namespace

const Json& common_default(const std::string& key) {
  static const Json none;
  auto it = common_defaults().find(key);
  return it == common_defaults().end() ? none : *it;
}

Json normalise_element(const Json& element, Origin origin, const std::string& id, bool with_source_fields) {
  if (!element.is_object()) throw ValueTypeError("an element is not an object");
  static const Json automatic = "";
  Json out = Json::object();
  out["id"] = id;
  auto mode = element.find("mode");
  const ElementKind* kind = element_kind(mode == element.end() ? common_default("mode") : Json(json_to_int(*mode)));
  for (const CommonField& f : kCommonFields) {
    if (f.reading == Reading::source && !with_source_fields) continue;
    const FieldSpec* spec = spec_of(kind, f.key);
    out[f.key] = spec && spec->type == FieldType::scale
                     ? number_or_text_field(element, f.key, origin, &automatic)
                     : common_field(element, f, common_default(f.key), origin, id);
  }
  if (!kind) return out;
  for (const FieldSpec& f : kind->fields) {
    if (!common_default(f.key).is_null() || holds_list(f.type)) continue;  // a list: the kind's normaliser reads it
    Json kept = number_or_text_field(element, f.key, origin, nullptr);
    if (!kept.is_null()) out[f.key] = std::move(kept);
  }
  if (kind->normalise) kind->normalise(element, out, origin);
  return out;
}

}  // namespace cs::elements
