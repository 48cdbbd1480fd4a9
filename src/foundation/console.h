#pragma once
// Console lines. Every message of the service is one line on standard output;
// unexpected failures also go to the error log (platform/error_log.h).
#include <string_view>

namespace cs {

// Writes one line to standard output and flushes it; safe from any thread.
void say(std::string_view line);

}  // namespace cs
