#pragma once
// The user-interface texts of the three page languages.
#include "foundation/json.h"

#include <map>
#include <string>

namespace cs::web {

// "中文", "English", "日本語", indexed by the stored `language`.
const Json& language_names();

// The page's language tag for <html lang>: "zh-CN", "en", "ja"; an index
// outside 0 to 2 counts as 0.
const char* language_tag(int language_index);

// TRANSLATIONS: language name -> key -> text (theme_options and mode_options are lists).
const Json& translations_table();

// The column of a stored language index; an index outside 0 to 2 counts as 0.
int page_language_index(const Json& config);
const Json& translations_for(int language_index);

// A text with {name} placeholders replaced by whole numbers.
std::string format_text(std::string text, const std::map<std::string, long long>& values);

}  // namespace cs::web
