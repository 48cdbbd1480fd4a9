#pragma once
// Console lines and the error log. Every message of the service is one line on
// standard output; unexpected failures also go to the error log (standard error
// on Linux) as an error-level record with their details.
#include <string_view>

namespace cs {

// Writes one line to standard output and flushes it; safe from any thread.
void say(std::string_view line);

// Error-level record: message on one line, details below it.
void log_error(std::string_view message, std::string_view details);

}  // namespace cs
