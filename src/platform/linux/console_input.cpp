#include "platform/console_input.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace cs::platform {

bool input_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> read_hidden_line(const char* prompt, std::size_t max_bytes) {
  if (!input_is_terminal()) return read_input_line(max_bytes);
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  termios before{};
  const bool quiet = ::tcgetattr(STDIN_FILENO, &before) == 0;
  if (quiet) {
    termios hidden = before;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
  }
  std::optional<std::string> line = read_input_line(max_bytes);
  if (quiet) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
  std::fputs("\n", stderr);
  return line;
}

}  // namespace cs::platform
