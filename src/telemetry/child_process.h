#pragma once
// External programs as child processes, always with an explicit argument list
// (the first element is looked up on PATH when it has no slash), never a shell.
#include <sys/types.h>

#include <string>
#include <vector>

namespace cs {

// Where a child's output stream goes.
enum class ChildStream { Pipe, Null, IntoStdout };

// A started child with the read ends of its piped streams (-1 when not piped).
struct ChildHandle {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
};

// Starts argv; throws std::system_error when it cannot be started (a missing
// program included). The child runs in a process group of its own.
ChildHandle spawn_child(const std::vector<std::string>& argv, ChildStream out, ChildStream err);

// Exit status of a child as a shell reports it: the status, or 128 + signal.
int wait_child(pid_t pid);

struct ProgramResult {
  int status = 0;
  std::string out;  // standard output (with standard error when merged)
  std::string err;  // standard error when captured separately
};

// Runs argv to its end and collects its output.
ProgramResult run_program(const std::vector<std::string>& argv, ChildStream out = ChildStream::Pipe,
                          ChildStream err = ChildStream::IntoStdout);

}  // namespace cs
