#include "telemetry/os_stats.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace cs {

namespace fs = std::filesystem;

std::string read_kernel_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return text.str();
}

long long count_processes(const fs::path& root) {
  long long count = 0;
  for (const auto& entry : fs::directory_iterator(root / "proc")) {
    const std::string name = entry.path().filename().string();
    bool digits = !name.empty();
    for (char c : name) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits) ++count;
  }
  return count;
}

}  // namespace cs
