#pragma once
// UTF-8 <-> UTF-16 for the wide-character Win32 calls, and the system's text
// for an error code.
#include <windows.h>

#include <string>
#include <string_view>

namespace cs::platform {

std::wstring utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::wstring_view text);

// The system's message for a Win32 error code, in UTF-8, without the line end.
std::string win_error_text(DWORD code);

}  // namespace cs::platform
