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
#include <string_view>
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

// How a long-running child is started.
struct ChildOptions {
  bool input = false;                   // standard input from a pipe (write_line); otherwise empty
  ChildStream err = ChildStream::Pipe;  // Null when nobody reads it, so it never fills up
};

// What a read with a time limit found.
enum class LineWait { Line, Ended, TimedOut };
struct TimedLine {
  LineWait got = LineWait::Ended;
  std::string text;  // the line, when got is Line
};

// A long-running child whose standard output is read line by line (the GPU
// tool's stream, the hardware bridge's answers), and which may be written
// requests on its standard input. One thread reads and writes; stop() may be
// called from any thread.
class RunningChild {
 public:
  // Starts argv with standard output piped. Throws std::system_error when it
  // cannot be started.
  static std::unique_ptr<RunningChild> start(const std::vector<std::string>& argv, const ChildOptions& options = {});

  ~RunningChild();  // stops the child if it still runs
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  // The next line of standard output without its line end (a carriage return
  // before it is dropped too), cut at max_line bytes (the rest of a longer
  // line comes as the next line); empty at the end of the stream. Blocks until
  // a line is there.
  std::optional<std::string> read_line(std::size_t max_line = 1 << 16);
  // The same, waiting at most `limit` for the line to be complete.
  TimedLine read_line_for(std::chrono::milliseconds limit, std::size_t max_line = 1 << 16);
  // Writes text and a line end to standard input (started with input = true).
  // False when the child does not take it: it closed its input or has ended,
  // or the pipe is full because it stopped reading. Never waits.
  bool write_line(std::string_view text);
  // What standard error holds now, up to limit bytes; never waits.
  std::string read_error_output(std::size_t limit = 1 << 16);

  // Closes the child's input, asks its group to end, waits up to grace,
  // then kills it and reaps it. Safe to call more than once and from another thread than the reader.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  struct Native;
  explicit RunningChild(std::unique_ptr<Native> native);
  std::unique_ptr<Native> native_;
};

}  // namespace cs::platform
