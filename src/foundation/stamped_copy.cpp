#include "foundation/stamped_copy.h"

namespace cs {

namespace fs = std::filesystem;

std::optional<FileStamp> file_stamp(const fs::path& file) {
  std::error_code ec;
  const fs::file_time_type when = fs::last_write_time(file, ec);
  if (ec == std::errc::no_such_file_or_directory) return FileStamp{};
  if (ec) return std::nullopt;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (!ec) return FileStamp{true, when, size};
  if (fs::is_directory(file, ec)) return FileStamp{true, when, 0};
  return std::nullopt;
}

// A file that is not there can only change by appearing.
bool stamp_settled(const FileStamp& stamp, fs::file_time_type taken) {
  return !stamp.exists || taken - stamp.when >= kStampDoubt;
}

}  // namespace cs
