#pragma once
// A small logic-less template language for the page templates:
//   {{name}}        the value, HTML-escaped ("a.b" looks into objects; "." is the current item)
//   {{{name}}}      the value unescaped (only for values the server made safe, such as page_json)
//   {{#name}}..{{/name}}  a list repeats the block per item; any other true value shows it once
//   {{^name}}..{{/name}}  the block when the value is missing or false
// Missing names render as nothing.
#include "foundation/json.h"
#include "foundation/stamped_copy.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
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

// The template files of one folder, each read again when its file changes.
class PageTemplates {
 public:
  explicit PageTemplates(std::filesystem::path dir) : dir_(std::move(dir)) {}
  // The text of dir/name; throws when it cannot be read.
  std::shared_ptr<const std::string> get(const std::string& name);

 private:
  const std::filesystem::path dir_;
  std::mutex mutex_;
  std::map<std::string, StampedCopy<std::string>> files_;
};

}  // namespace cs::web
