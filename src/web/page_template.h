#pragma once
// A small logic-less template language for the page templates:
//   {{name}}        the value, HTML-escaped ("a.b" looks into objects; "." is the current item)
//   {{{name}}}      the value unescaped (only for values the server made safe, such as page_json)
//   {{#name}}..{{/name}}  a list repeats the block per item; any other true value shows it once
//   {{^name}}..{{/name}}  the block when the value is missing or false
// Missing names render as nothing.
#include "foundation/json.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace cs::web {

struct TemplateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string render_template(std::string_view source, const Json& context);

// JSON text that is safe inside a <script> element: "<", ">" and "&" are escaped.
std::string script_safe_json(const Json& value);

}  // namespace cs::web
