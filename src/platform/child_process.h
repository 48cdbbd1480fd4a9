#pragma once
// External programs as child processes, always with an explicit argument list
// (the first element is looked up on PATH when it has no directory part),
// never through a shell. Every child runs in a process group (job) of its own,
// so that stopping it also stops whatever it started.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cs::platform {

// Where a child's output stream goes.
enum class ChildStream { Pipe, Null, IntoStdout };

// How a finished program ended.
enum class ProgramEnd {
  Exited,     // status holds its exit status (128 + signal when it was killed)
  TimedOut,   // over its time limit: its whole group was killed; status is -1
  NotStarted, // it could not be started (a missing program included); status is -1
};

struct RunLimits {
  std::chrono::milliseconds time_limit{20000};
  std::size_t output_limit = 1 << 20;  // bytes kept per stream; the rest is read and dropped
};

struct ProgramResult {
  ProgramEnd end = ProgramEnd::Exited;
  int status = -1;
  std::string out;  // standard output (with standard error when merged)
  std::string err;  // standard error when captured separately
  bool truncated = false;  // some output was over the limit and dropped
  std::string failure;     // what went wrong when it did not exit by itself

  bool exited_ok() const { return end == ProgramEnd::Exited && status == 0; }
};

// Runs argv to its end or its time limit and collects its output. Never throws
// for the child's sake: a program that cannot be started is ProgramEnd::NotStarted.
ProgramResult run_program(const std::vector<std::string>& argv, const RunLimits& limits = {},
                          ChildStream out = ChildStream::Pipe, ChildStream err = ChildStream::IntoStdout);

// A long-running child whose standard output is read line by line (the GPU
// tool's stream). One thread reads; stop() may be called from any thread.
class RunningChild {
 public:
  // Starts argv with standard output and standard error piped. Throws
  // std::system_error when it cannot be started.
  static std::unique_ptr<RunningChild> start(const std::vector<std::string>& argv);

  ~RunningChild();  // stops the child if it still runs
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  // The next line of standard output without its line end, cut at max_line
  // bytes; empty at the end of the stream. Blocks until a line is there.
  std::optional<std::string> read_line(std::size_t max_line = 1 << 16);
  // Standard error, up to limit bytes; call after the output has ended.
  std::string read_error_output(std::size_t limit = 1 << 16);

  // Asks the child's group to end, waits up to grace, then kills it and reaps
  // it. Safe to call more than once and from another thread than the reader.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  struct Native;
  explicit RunningChild(std::unique_ptr<Native> native);
  std::unique_ptr<Native> native_;
};

}  // namespace cs::platform
