#pragma once
#include <string>

namespace cs::config {

// The display side's form of a grouped label: the segments of a "__"-joined
// label under group g become g['a']['b']['c'].
std::string rewrite_label(const std::string& group, const std::string& label);

}  // namespace cs::config
