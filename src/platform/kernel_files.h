#pragma once
// The kernel's files under one root ("/" on a running system; another tree can
// stand in for it). Files of the kernel's own file systems (/proc, /sys) are
// kept open once read: the kernel makes such a file afresh at each read from
// its start, so a collector that reads the same files every cycle does not
// look up, open and close them every time. A kept file whose device or process
// went away is closed and opened afresh. Other files are opened at each read.
#include "foundation/outcome.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

namespace cs::platform {

class KernelFiles {
 public:
  // A tree at root; converts from a path so that a reader can be given either.
  KernelFiles(std::filesystem::path root = "/");  // NOLINT(google-explicit-constructor)
  ~KernelFiles();
  KernelFiles(const KernelFiles&) = delete;
  KernelFiles& operator=(const KernelFiles&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Whole content of a file (its path includes the root); the reason on failure.
  // Reading keeps files open, so one thread at a time.
  Outcome<std::string> read(const std::filesystem::path& path) const;
  // The content; throws std::runtime_error naming the file.
  std::string text(const std::filesystem::path& path) const;
  // The content without trailing blanks; nullopt when it cannot be read
  // (sysfs files that refuse a read, like a loopback's speed, are met every cycle).
  std::optional<std::string> value(const std::filesystem::path& path) const;

  std::size_t kept_count() const { return kept_.size(); }

 private:
  // 0 or the error number; out holds the content.
  int load(const std::filesystem::path& path, std::string& out) const;

  std::filesystem::path root_;
  mutable std::unordered_map<std::string, int> kept_;  // path -> open descriptor
};

}  // namespace cs::platform
