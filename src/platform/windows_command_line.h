#pragma once
// A Windows program receives one command line, which its C runtime splits
// into arguments again; these quote an argument list so it splits back
// unchanged. Portable text work, tested on every platform.
#include <string>
#include <vector>

namespace cs::platform {

// One argument: as it is when it needs no quoting, else in double quotes with
// inner quotes escaped and the backslashes before them (and before the closing
// quote) doubled.
std::string quote_windows_argument(const std::string& arg);

// The arguments quoted and joined by single spaces.
std::string windows_command_line(const std::vector<std::string>& argv);

}  // namespace cs::platform
