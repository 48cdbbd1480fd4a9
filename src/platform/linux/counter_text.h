#pragma once
// The rows of unsigned counters in /proc/stat and /proc/net/dev, read without
// a stream per line.
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

namespace cs::platform {

// The counters at the start of text, separated by blanks, up to the first word
// that is not a number (or the end).
inline std::vector<std::uint64_t> leading_counters(std::string_view text) {
  std::vector<std::uint64_t> values;
  const char* p = text.data();
  const char* end = p + text.size();
  for (;;) {
    while (p != end && (*p == ' ' || *p == '\t')) ++p;
    std::uint64_t v = 0;
    const auto [next, error] = std::from_chars(p, end, v);
    if (error != std::errc() || (next != end && *next != ' ' && *next != '\t' && *next != '\n')) return values;
    values.push_back(v);
    p = next;
  }
}

// Calls row(line) for each line of text, without its newline.
template <typename Row>
void for_each_line(std::string_view text, Row&& row) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    row(text.substr(0, nl));
    if (nl == std::string_view::npos) return;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace cs::platform
