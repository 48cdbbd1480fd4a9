#pragma once
// ZIP archives made in memory for the import tests.
#include <string>
#include <utility>
#include <vector>

namespace cs::test {

// name -> content, in archive order; a name ending in "/" is a folder entry.
using Entries = std::vector<std::pair<std::string, std::string>>;

// The archive's bytes, every entry stored as given.
std::string make_zip(const Entries& entries);

}  // namespace cs::test
