#include "config/label_rewrite.h"

namespace cs::config {

std::string rewrite_label(const std::string& group, const std::string& label) {
  std::string out = group;
  std::size_t start = 0;
  while (true) {
    std::size_t pos = label.find("__", start);
    out += "['" + label.substr(start, pos == std::string::npos ? std::string::npos : pos - start) + "']";
    if (pos == std::string::npos) break;
    start = pos + 2;
  }
  return out;
}

}  // namespace cs::config
