#pragma once
// A value made from one file or folder (its parsed text, its listing), kept
// while the file's modification time and size stay as they were and its owner
// has not written it meanwhile.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace cs {

// When a file (or a folder) was last written and how large it is (0 for a
// folder); or that there is no such file.
struct FileStamp {
  bool exists = false;
  std::filesystem::file_time_type when{};
  std::uintmax_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp as it is now; nothing when the file cannot be examined (other
// than for not being there).
std::optional<FileStamp> file_stamp(const std::filesystem::path& file);

// A write within the file system's clock tick after the stamp was taken can
// leave time and size as they were. A stamp this much older than the moment it
// was taken does not have that doubt: any later write gives a new time.
inline constexpr std::chrono::seconds kStampDoubt{2};
bool stamp_settled(const FileStamp& stamp, std::filesystem::file_time_type taken);

template <typename T>
class StampedCopy {
 public:
  // Copies made from files larger than keep_bytes are handed out but not kept.
  explicit StampedCopy(std::uintmax_t keep_bytes = UINTMAX_MAX) : keep_bytes_(keep_bytes) {}

  // The kept copy while the file's stamp is the one it was made at; otherwise
  // make()'s result, kept when the stamp is settled.
  template <typename Make>
  std::shared_ptr<const T> get(const std::filesystem::path& file, Make&& make) {
    // The stamp is taken before the read: a file replaced meanwhile is read again next time.
    const std::filesystem::file_time_type taken = std::filesystem::file_time_type::clock::now();
    const std::optional<FileStamp> stamp = file_stamp(file);
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(mutex_);
      if (stamp && copy_ && stamp == stamp_) return copy_;
      generation = generation_;
    }
    std::shared_ptr<const T> fresh = std::make_shared<const T>(make());
    std::lock_guard lock(mutex_);
    // A copy made while this process wrote the file is not kept.
    if (generation == generation_ && stamp && stamp->size <= keep_bytes_ && stamp_settled(*stamp, taken)) {
      copy_ = fresh;
      stamp_ = stamp;
    }
    return fresh;
  }

  // This process has written the file: the copy goes even when the new file's
  // time and size match the old one's.
  void written() {
    std::lock_guard lock(mutex_);
    copy_.reset();
    ++generation_;
  }

 private:
  const std::uintmax_t keep_bytes_;
  std::mutex mutex_;
  std::shared_ptr<const T> copy_;
  std::optional<FileStamp> stamp_;
  std::uint64_t generation_ = 0;  // counts this process's writes
};

}  // namespace cs
