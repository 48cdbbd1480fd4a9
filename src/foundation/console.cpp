#include "foundation/console.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace cs {

void say(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  // One fwrite per line keeps lines from different threads whole.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void log_error(std::string_view message, std::string_view details) {
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto l = std::make_shared<spdlog::logger>("casescreen", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    l->set_pattern("%Y-%m-%d %H:%M:%S %l %v");
    return l;
  }();
  if (details.empty()) {
    logger->error("{}", message);
  } else {
    logger->error("{}\n{}", message, details);
  }
}

}  // namespace cs
