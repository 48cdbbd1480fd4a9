#include "config/panel_names.h"

#include "foundation/text_trim.h"

#include <set>

namespace cs::config {

namespace {

std::string numbered(std::string_view pattern, long long n) {
  std::string text(pattern);
  const std::string number = std::to_string(n);
  for (std::size_t at = text.find("{n}"); at != std::string::npos; at = text.find("{n}", at + number.size())) {
    text.replace(at, 3, number);
  }
  return text;
}

std::set<std::string> names_of(const Json& panels) {
  std::set<std::string> names;
  if (!panels.is_array()) return names;
  for (const Json& p : panels) {
    if (!p.is_object()) continue;
    auto name = p.find("name");
    if (name != p.end() && name->is_string()) names.insert(trim_blanks(name->get<std::string>()));
  }
  return names;
}

std::string free_name(const std::set<std::string>& taken, std::string_view pattern) {
  // A pattern without a number can only be given once; a second panel gets it with " 2".
  const std::string_view with_number = pattern.find("{n}") == std::string_view::npos ? std::string_view() : pattern;
  for (long long n = 1;; ++n) {
    std::string name = with_number.empty() ? (n == 1 ? std::string(pattern) : std::string(pattern) + " " + std::to_string(n))
                                           : numbered(with_number, n);
    if (!taken.count(name)) return name;
  }
}

}  // namespace

bool unnamed_panel(const Json& panel) {
  if (!panel.is_object()) return false;
  auto name = panel.find("name");
  if (name == panel.end()) return false;  // an incomplete record, which the store's reader and save deal with
  if (name->is_null()) return true;
  return name->is_string() && trim_view(name->get_ref<const std::string&>()).empty();
}

std::string next_panel_name(const Json& panels, std::string_view pattern) {
  return free_name(names_of(panels), pattern);
}

std::size_t name_unnamed_panels(Json& panels, std::string_view pattern) {
  if (!panels.is_array()) return 0;
  std::set<std::string> taken = names_of(panels);
  std::size_t named = 0;
  for (Json& p : panels) {
    if (!unnamed_panel(p)) continue;
    std::string name = free_name(taken, pattern);
    taken.insert(name);
    p["name"] = std::move(name);
    ++named;
  }
  return named;
}

}  // namespace cs::config
