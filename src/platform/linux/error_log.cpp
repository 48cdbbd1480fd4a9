#include "platform/error_log.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <memory>

namespace cs::platform {

namespace {

spdlog::logger& error_logger() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto l = std::make_shared<spdlog::logger>("casescreen", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    l->set_pattern("%Y-%m-%d %H:%M:%S %l %v");
    return l;
  }();
  return *logger;
}

}  // namespace

// Linux services log to standard error, which the service manager keeps.
void open_error_log(const std::filesystem::path&) { error_logger(); }

void log_error(std::string_view message, std::string_view details) {
  if (details.empty()) {
    error_logger().error("{}", message);
  } else {
    error_logger().error("{}\n{}", message, details);
  }
}

}  // namespace cs::platform
