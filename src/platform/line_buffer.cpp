#include "platform/line_buffer.h"

#include <algorithm>

namespace cs::platform {

std::optional<std::string> take_line(std::string& pending, std::size_t max_line, bool ended) {
  const std::size_t end = pending.find('\n');
  std::string line;
  if (end != std::string::npos && end <= max_line) {
    line = pending.substr(0, end);
    pending.erase(0, end + 1);
  } else if (pending.size() >= max_line && max_line > 0) {
    line = pending.substr(0, max_line);
    pending.erase(0, max_line);
  } else if (ended && !pending.empty()) {
    line = std::move(pending);
    pending.clear();
  } else {
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace cs::platform
