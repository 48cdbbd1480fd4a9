#include "platform/console_input.h"

#include <iostream>

namespace cs::platform {

std::optional<std::string> read_input_line(std::size_t max_bytes) {
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > max_bytes) return std::nullopt;
  return line;
}

}  // namespace cs::platform
