#pragma once
// Lines typed at the console by the owner, for command-line helpers.
#include <cstddef>
#include <optional>
#include <string>

namespace cs::platform {

// Whether standard input is a terminal (a console on Windows).
bool input_is_terminal();

// One line from standard input, at most max_bytes long, without its line end;
// when standard input is a terminal, prompt goes to standard error first and
// what is typed is not echoed. Nothing at the end of the input or for a line
// that is too long.
std::optional<std::string> read_hidden_line(const char* prompt, std::size_t max_bytes);

// The reading part of read_hidden_line, the same on every platform.
std::optional<std::string> read_input_line(std::size_t max_bytes);

}  // namespace cs::platform
