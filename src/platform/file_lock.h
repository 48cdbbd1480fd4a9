#pragma once
// An exclusive lock shared with other processes through a lock file (Linux:
// flock; Windows: LockFileEx), held for the object's life.
#include <cstdint>
#include <filesystem>

namespace cs::platform {

class FileLock {
 public:
  // Waits until the lock on lock_file (created owner-only when missing) is
  // free and takes it. When the file cannot be opened, nothing is locked.
  explicit FileLock(const std::filesystem::path& lock_file);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return handle_ != -1; }

 private:
  std::intptr_t handle_ = -1;
};

}  // namespace cs::platform
