#include "platform/error_log.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace cs::platform {

// Linux services log to standard error, which the service manager keeps.
struct ErrorLog::Sink {
  spdlog::logger logger{"casescreen", std::make_shared<spdlog::sinks::stderr_sink_mt>()};
  Sink() { logger.set_pattern("%Y-%m-%d %H:%M:%S %l %v"); }
};

ErrorLog::ErrorLog() : sink_(std::make_unique<Sink>()) {}
ErrorLog::~ErrorLog() = default;

void ErrorLog::open(const std::filesystem::path&) {}

void ErrorLog::write(std::string_view message, std::string_view details) const {
  if (details.empty()) {
    sink_->logger.error("{}", message);
  } else {
    sink_->logger.error("{}\n{}", message, details);
  }
}

}  // namespace cs::platform
