// The table of element kinds. A new kind is one file beside this one and one
// row here.
#include "elements/element_kind.h"
#include "elements/element_record.h"
#include "foundation/json_values.h"

#include <cmath>

namespace cs::elements {

extern const ElementKind text_kind;
extern const ElementKind fan_kind;
extern const ElementKind progress_kind;
extern const ElementKind pointer_kind;
extern const ElementKind graph_kind;
extern const ElementKind picture_kind;

namespace {

constexpr const ElementKind* kKinds[] = {
    &text_kind,
    &fan_kind,
    &progress_kind,
    &pointer_kind,
    &graph_kind,
    &picture_kind,
};

}  // namespace

std::span<const ElementKind* const> element_kinds() { return kKinds; }

Json field_description(const FieldSpec& f) {
  static const char* const type_names[] = {"whole", "scale", "text", "choice", "colour", "colour_alpha", "font", "picture",
                                             "picture_list"};
  Json out = {{"key", f.key}, {"type", type_names[static_cast<int>(f.type)]}, {"label", f.label}};
  if (!std::isnan(f.min)) out["min"] = f.min;
  if (!std::isnan(f.max)) out["max"] = f.max;
  if (!std::isnan(f.step)) out["step"] = f.step;
  out["default"] = f.fallback ? Json::parse(f.fallback) : common_default(f.key);
  if (!f.choices.empty()) {
    Json choices = Json::array();
    for (const Choice& c : f.choices) choices.push_back({{"value", Json::parse(c.value)}, {"label", c.label}});
    out["choices"] = std::move(choices);
  }
  if (f.hint) out["hint"] = f.hint;
  if (f.keeps_alpha) out["keepsAlpha"] = true;
  if (f.starts_from) out["startsFrom"] = f.starts_from;
  if (f.wide) out["wide"] = true;
  if (f.gap_after) out["gapAfter"] = true;
  return out;
}

const ElementKind* element_kind(const Json& mode) {
  const std::optional<long long> n = stored_whole_number(mode);
  if (!n) return nullptr;
  for (const ElementKind* kind : kKinds) {
    if (static_cast<long long>(kind->mode) == *n) return kind;
  }
  return nullptr;
}

Json kinds_description() {
  Json out = Json::array();
  for (const ElementKind* kind : kKinds) {
    Json fields = Json::array();
    for (const FieldSpec& f : kind->fields) fields.push_back(field_description(f));
    out.push_back({{"mode", static_cast<int>(kind->mode)},
                   {"name", kind->name},
                   {"sketch", kind->sketch},
                   {"fields", std::move(fields)}});
  }
  return out;
}

}  // namespace cs::elements
