#pragma once
// The record the store keeps of an element: the fields every element has,
// whatever its kind (older records and the panels' other readers rely on
// them), then the fields of an HTTP JSON source, then the kind's own fields.
#include "elements/element_kind.h"
#include "foundation/json.h"

#include <string>

namespace cs::elements {

// The element's record with id first. A stored record gets what it misses
// filled in; a sent one must have its box (`width`, `height`: a plain
// std::runtime_error otherwise). A value that does not convert throws
// ValueTypeError. with_source_fields adds `url`, `data` and `interval`.
// A field that the element's kind shows as a scale may be empty (automatic);
// the kind's own fields are kept when they are numbers or texts, a sent one
// that is neither is refused and a stored one left out; a field that holds a
// list is left to the kind's normaliser.
Json normalise_element(const Json& element, Origin origin, const std::string& id, bool with_source_fields);

// The value a record without the field gets; null for a field that is not
// part of every record.
const Json& common_default(const std::string& key);

}  // namespace cs::elements
