#include "platform/console_input.h"

#include <windows.h>

#include <cstdio>

namespace cs::platform {

bool input_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::optional<std::string> read_hidden_line(const char* prompt, std::size_t max_bytes) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD before = 0;
  if (!GetConsoleMode(input, &before)) return read_input_line(max_bytes);
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  SetConsoleMode(input, before & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  std::optional<std::string> line = read_input_line(max_bytes);
  SetConsoleMode(input, before);
  std::fputs("\n", stderr);
  return line;
}

}  // namespace cs::platform
