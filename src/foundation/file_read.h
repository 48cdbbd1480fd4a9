#pragma once
// Whole-file reads with a size limit.
#include "foundation/outcome.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace cs {

// The file's bytes; a failure to open or read, or a file longer than max_bytes,
// gives the reason (with the path) instead.
Outcome<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace cs
