// The error log on Windows: "app.log" in the data directory's "logs", rotated
// at local midnight, seven dated files kept. To be completed by the Windows
// host work (rotation naming and the line format).
#include "platform/error_log.h"

#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>

namespace cs {

namespace {

struct ErrorLog {
  std::mutex mutex;
  std::shared_ptr<spdlog::logger> logger;
};

ErrorLog& error_log() {
  static ErrorLog log;
  return log;
}

}  // namespace

void open_error_log(const std::filesystem::path& data_dir) {
  ErrorLog& log = error_log();
  std::lock_guard lock(log.mutex);
  auto sink = std::make_shared<spdlog::sinks::daily_file_sink_mt>((data_dir / "logs" / "app.log").string(), 0, 0,
                                                                  false, 7);
  log.logger = std::make_shared<spdlog::logger>("casescreen", sink);
  log.logger->set_pattern("%Y-%m-%d %H:%M:%S,%e - ERROR - %v");
  log.logger->flush_on(spdlog::level::err);
}

void log_error(std::string_view message, std::string_view details) {
  ErrorLog& log = error_log();
  std::lock_guard lock(log.mutex);
  if (!log.logger) log.logger = std::make_shared<spdlog::logger>("casescreen", std::make_shared<spdlog::sinks::stderr_sink_mt>());
  if (details.empty()) {
    log.logger->error("{}", message);
  } else {
    log.logger->error("{}\n{}", message, details);
  }
}

}  // namespace cs
