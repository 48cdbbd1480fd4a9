#pragma once
// The user-interface texts of the three page languages.
#include "foundation/json.h"

#include <map>
#include <string>

namespace cs::config {
class ConfigStore;
}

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
// The stored page language of store, read without repairing a damaged file;
// 0 when the settings cannot be read.
int stored_page_language(config::ConfigStore& store);

// A text with {name} placeholders replaced by whole numbers.
std::string format_text(std::string text, const std::map<std::string, long long>& values);

// A text with {name} placeholders replaced by the given words.
std::string fill_in(std::string text, const std::map<std::string, std::string>& values);

// The text of key in the page language, its {name} placeholders filled in.
std::string page_text(int language_index, const std::string& key, const std::map<std::string, std::string>& values = {});

}  // namespace cs::web
