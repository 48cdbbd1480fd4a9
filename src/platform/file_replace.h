#pragma once
// Files replaced whole: a reader sees the old content or the new, never a part.
#include <filesystem>
#include <string>

namespace cs {

// Writes text to a temporary file beside path and renames it over path.
// mode applies to the new file (owner-only 0600 for files that hold secrets;
// on Windows the file keeps the folder's access rules).
void write_file_atomic(const std::filesystem::path& path, const std::string& text, unsigned mode);

// Modification time of a file in seconds with fractions; 0 when it does not exist.
double file_mtime(const std::filesystem::path& path);

}  // namespace cs
