#pragma once
// Files replaced whole: a reader sees the old content or the new, never a part.
#include <filesystem>
#include <string>

namespace cs::platform {

// Writes text to a temporary file beside path and renames it over path.
// mode applies to the new file (owner-only 0600 for files that hold secrets;
// on Windows the file keeps the folder's access rules). On Linux a file that
// root replaces keeps its owner and group.
void write_file_atomic(const std::filesystem::path& path, const std::string& text, unsigned mode);

// Copies the file from to the new file to, owner-only (on Windows the copy
// keeps the folder's access rules). False when to already exists; throws when
// the copy cannot be made, leaving no part of it behind.
bool copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether name is one of the temporaries write_file_atomic makes beside a file
// called target_name.
bool is_replace_temporary(const std::string& target_name, const std::string& name);

// Removes the temporaries write_file_atomic left beside path when a process
// died between creating one and renaming it. Nothing else in the folder is
// touched. Returns how many were removed.
int remove_stale_temporaries(const std::filesystem::path& path);

// Modification time of a file in seconds with fractions; 0 when it does not exist.
double file_mtime(const std::filesystem::path& path);

}  // namespace cs::platform
