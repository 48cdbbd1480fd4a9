// Child processes on Windows: to be filled in by the Windows host work
// (CreateProcessW with a job object so that a time-out ends the whole tree,
// pipes read on their own threads or with overlapped I/O).
#include "platform/child_process.h"

#include <stdexcept>
#include <system_error>

namespace cs {

struct RunningChild::Native {};

RunningChild::RunningChild(std::unique_ptr<Native> native) : native_(std::move(native)) {}

RunningChild::~RunningChild() = default;

ProgramResult run_program(const std::vector<std::string>& argv, const RunLimits&, ChildStream, ChildStream) {
  ProgramResult r;
  r.end = ProgramEnd::NotStarted;
  r.failure = (argv.empty() ? std::string("no program") : argv[0]) + ": child processes are not supported yet";
  return r;
}

std::unique_ptr<RunningChild> RunningChild::start(const std::vector<std::string>& argv) {
  throw std::system_error(std::make_error_code(std::errc::function_not_supported),
                          argv.empty() ? std::string("no program") : argv[0]);
}

std::optional<std::string> RunningChild::read_line(std::size_t) { return std::nullopt; }

std::string RunningChild::read_error_output(std::size_t) { return {}; }

void RunningChild::stop(std::chrono::milliseconds) {}

}  // namespace cs
