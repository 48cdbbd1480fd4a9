#pragma once
#include <string>
#include <string_view>

namespace cs {

// text without leading and trailing blanks (space, tab, line ends, vertical tab, form feed).
std::string trim_blanks(const std::string& text);
// The same as a view into text.
std::string_view trim_view(std::string_view text);
// Space, tab, line ends, vertical tab, form feed.
bool is_blank(char c);
// text with the ASCII capitals made small; other bytes as they are.
std::string lower_ascii(std::string_view text);

}  // namespace cs
