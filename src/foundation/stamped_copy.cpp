#include "foundation/stamped_copy.h"

namespace cs {

namespace fs = std::filesystem;

std::optional<FileStamp> file_stamp(const fs::path& file) {
  std::error_code ec;
  const fs::file_time_type when = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (!ec) return FileStamp{when, size};
  if (fs::is_directory(file, ec)) return FileStamp{when, 0};
  return std::nullopt;
}

bool stamp_settled(const FileStamp& stamp, fs::file_time_type taken) { return taken - stamp.when >= kStampDoubt; }

}  // namespace cs
