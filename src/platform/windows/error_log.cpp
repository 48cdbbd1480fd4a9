// The error log on Windows: the daily file app.log in the data directory's logs.
#include "platform/error_log.h"

#include "platform/daily_log.h"

#include <cstdio>
#include <string>

namespace cs::platform {

struct ErrorLog::Sink {
  std::unique_ptr<DailyLog> file;  // none until opened: standard error
};

ErrorLog::ErrorLog() : sink_(std::make_unique<Sink>()) {}
ErrorLog::~ErrorLog() = default;

void ErrorLog::open(const std::filesystem::path& data_dir) {
  if (!sink_->file) sink_->file = std::make_unique<DailyLog>(data_dir / "logs");
}

void ErrorLog::write(std::string_view message, std::string_view details) const {
  if (sink_->file) {
    sink_->file->error(message, details);
    return;
  }
  std::string text = std::string("ERROR - ").append(message).append("\n");
  if (!details.empty()) text.append(details).append("\n");
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace cs::platform
