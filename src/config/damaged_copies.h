#pragma once
// Copies of a settings or panels file that could not be read, kept beside it
// as "<name>.damaged-<UTC date and time>" before anything replaces it.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace cs::config {

// Copies of one file that stay; older ones are removed.
inline constexpr std::size_t kKeptDamagedCopies = 5;

// "<file_name>.damaged-YYYYMMDDTHHMMSSZ" for the moment when.
std::string damaged_copy_name(const std::string& file_name, std::chrono::system_clock::time_point when);

// The kept copies of file, oldest first.
std::vector<std::filesystem::path> damaged_copies(const std::filesystem::path& file);

struct KeptCopy {
  std::string name;       // the copy's file name
  bool made_now = false;  // false: the newest copy already held these bytes
};

// Copies file aside, owner-only, unless the newest kept copy already holds the
// same bytes; then removes all but the newest kKeptDamagedCopies. Throws when
// no copy could be made: the caller must then leave the file as it is.
KeptCopy keep_damaged_copy(const std::filesystem::path& file, std::chrono::system_clock::time_point now);

}  // namespace cs::config
