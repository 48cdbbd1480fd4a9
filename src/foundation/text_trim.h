#pragma once
#include <string>

namespace cs {

// text without leading and trailing blanks (space, tab, line ends, vertical tab, form feed).
std::string trim_blanks(const std::string& text);

}  // namespace cs
