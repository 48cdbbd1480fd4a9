#pragma once
#include <string_view>

namespace cs {

// A name that addresses a file directly inside its folder: not empty, not "."
// or "..", no '/' or '\\', no NUL. Anything else names nothing.
bool plain_file_name(std::string_view name);

}  // namespace cs
