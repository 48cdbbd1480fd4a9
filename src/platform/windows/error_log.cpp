// The error log on Windows: the daily file app.log in the data directory's logs.
#include "platform/error_log.h"

#include "platform/daily_log.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

namespace cs::platform {

namespace {

// The one log file of the process, set once at start-up and never replaced.
std::atomic<DailyLog*>& error_log_file() {
  static std::atomic<DailyLog*> file{nullptr};
  return file;
}

}  // namespace

void open_error_log(const std::filesystem::path& data_dir) {
  if (error_log_file().load() != nullptr) return;
  // Lives until the process ends: records may come from threads that are never joined.
  error_log_file().store(new DailyLog(data_dir / "logs"));
}

void log_error(std::string_view message, std::string_view details) {
  if (DailyLog* file = error_log_file().load()) {
    file->error(message, details);
    return;
  }
  std::string text = std::string("ERROR - ").append(message).append("\n");
  if (!details.empty()) text.append(details).append("\n");
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace cs::platform
