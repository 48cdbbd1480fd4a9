#pragma once
// The kinds of element a panel draws, one unit each (text_kind.cpp, …): the
// fields its form shows with their limits and defaults, its part of the record
// the store keeps, and its drawing. kind_table.cpp lists them; a stored
// element names its kind by the number in its `mode`.
#include "elements/canvas.h"
#include "foundation/json.h"
#include "foundation/value_text.h"

#include <limits>
#include <span>
#include <string>
#include <vector>

namespace cs::elements {

// The stored `mode` numbers of the kinds.
enum class ElementMode { none = 0, text = 1, fan = 2, progress = 3, pointer = 4, graph = 5, picture = 6 };

// How the editor shows a field.
enum class FieldType {
  whole,          // a whole number
  scale,          // a number, or empty for one taken from the values
  text,           // a line of text
  choice,         // one of the listed values
  colour,         // #rrggbb
  colour_alpha,   // a colour with an opacity slider
  font,           // a font family of the font folder, or a name typed in
  picture,        // a picture of the picture folder, uploaded or picked
  picture_list,   // a list of rows, each a condition on the value and a picture; max: most rows
};

// A field whose value is a list, which the kind's own normaliser reads.
constexpr bool holds_list(FieldType type) { return type == FieldType::picture_list; }

// One choice of a choice field: its stored value as JSON text, and the key of its name.
struct Choice {
  const char* value;
  const char* label;
};

constexpr double kNoLimit = std::numeric_limits<double>::quiet_NaN();

// A field of a kind's form. A field every record has (element_record.h) takes
// its default from there unless given here; a kind's own field gives it here
// as JSON text.
struct FieldSpec {
  const char* key;
  FieldType type;
  const char* label;            // key of its name in the translations
  double min = kNoLimit;
  double max = kNoLimit;
  const char* fallback = nullptr;         // own fields only: the default, as JSON text
  std::span<const Choice> choices = {};
  const char* hint = nullptr;   // text and scale: key of the placeholder; colour_alpha: key of the on switch
  bool keeps_alpha = false;     // colour_alpha: the alpha digits stay even when opaque
  const char* starts_from = nullptr;  // colour_alpha with a switch: switched on, it starts from this field's colour
  bool wide = false;            // takes a whole row of the form
  bool gap_after = false;       // the next field starts a new row
  double step = kNoLimit;       // scale: the step between values (1: whole numbers); none: any
};

// Where a record comes from: the store's file (hand-made or older records,
// read leniently: what is missing is filled in) or the editor's save (a value
// of the wrong type is refused).
enum class Origin { stored, sent };

// Where a record names pictures: objects within it, as pointers from the
// record, whose "pic" is a picture file name and whose "picData" (in the
// editor's save and preview) may carry a new picture as a data URL.
using PicturePlaces = std::vector<Json::json_pointer>;

struct ElementKind {
  ElementMode mode;
  const char* name;    // key of its name in the translations
  const char* sketch;  // how the editor's layout view sketches it: "text", "graph", "sector", "bar", "turn", "picture"
  std::span<const FieldSpec> fields;
  // Adds the kind's own fields to out, which holds the common record;
  // throws ValueTypeError for a sent value it cannot keep. Null: none.
  void (*normalise)(const Json& element, Json& out, Origin origin) = nullptr;
  // Draws the element with its value; failures are said through the canvas.
  void (*draw)(Canvas& canvas, const Json& element, const Value& value) = nullptr;
  bool keeps_history = false;  // it draws a line of past values, sampled by the pass
  bool built_in_picture = false;  // its pictures may name pictures shipped with the built-in themes
  // Adds the places of its pictures besides the record's own `pic` (the
  // entries of a list, say). Null: none.
  void (*more_pictures)(const Json& element, PicturePlaces& out) = nullptr;
};

// Every kind, in the order the editor offers them.
std::span<const ElementKind* const> element_kinds();

// The kind a stored `mode` names (a whole number, 1 and 1.0 alike); null for
// anything else.
const ElementKind* element_kind(const Json& mode);

inline ElementMode element_mode(const Json& mode) {
  const ElementKind* kind = element_kind(mode);
  return kind ? kind->mode : ElementMode::none;
}

// The places of an element's pictures: the record itself (its `pic`, a field
// of every record, whatever its kind), then those its kind adds.
PicturePlaces picture_places(const Json& element);

// The picture names at those places that are non-empty texts, in order.
std::vector<std::string> picture_names(const Json& element);

// One field as the editor reads it: its key, type, label, limits, default,
// choices and hints.
Json field_description(const FieldSpec& field);

// The kinds as the editor builds its forms from them: per kind its mode,
// name, sketch and fields (key, type, label, limits, default, choices).
Json kinds_description();

}  // namespace cs::elements
