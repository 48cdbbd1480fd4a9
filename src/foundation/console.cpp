#include "foundation/console.h"

#include <cstdio>
#include <string>

namespace cs {

void say(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  // One fwrite per line keeps lines from different threads whole.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace cs
