#pragma once
#include <string>
#include <string_view>

namespace cs {

// The text with every byte that does not belong to a well-formed UTF-8
// sequence left out (overlong forms, surrogates, code points past U+10FFFF,
// stray continuation bytes and sequences cut short all count as ill-formed).
std::string drop_invalid_utf8(std::string_view bytes);

}  // namespace cs
