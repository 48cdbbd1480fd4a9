// Child processes on Windows: CreateProcessW with a command line quoted by the
// rules the C runtime uses to split it again, pipes for the output streams and
// a job object per child, so that a time limit ends the child and everything
// it started.
#include "platform/child_process.h"

#include "platform/line_buffer.h"
#include "platform/windows/win_text.h"
#include "platform/windows_command_line.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace cs::platform {

namespace {

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE v) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
  Handle(Handle&& o) noexcept : h(o.h) { o.h = nullptr; }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h = o.h;
      o.h = nullptr;
    }
    return *this;
  }
  ~Handle() { reset(); }
  void reset() {
    if (h != nullptr) CloseHandle(h);
    h = nullptr;
  }
};

Handle null_device() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return Handle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                            OPEN_EXISTING, 0, nullptr));
}

// A pipe whose write end the child inherits.
void make_pipe(Handle& read_end, Handle& write_end) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  if (!CreatePipe(&r, &w, &sa, 0)) throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
  SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
  read_end = Handle(r);
  write_end = Handle(w);
}

// A pipe whose read end the child inherits as its standard input.
void make_input_pipe(Handle& read_end, Handle& write_end) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  if (!CreatePipe(&r, &w, &sa, 0)) throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
  SetHandleInformation(w, HANDLE_FLAG_INHERIT, 0);
  // A write takes what fits and never waits for a child that stopped reading.
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  SetNamedPipeHandleState(w, &mode, nullptr, nullptr);
  read_end = Handle(r);
  write_end = Handle(w);
}

// Bytes waiting in a pipe; std::nullopt once the pipe is broken (the writer
// has gone and everything was read).
std::optional<DWORD> pipe_available(HANDLE pipe) {
  DWORD available = 0;
  if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return std::nullopt;
  return available;
}

struct Started {
  Handle process;
  Handle job;
  Handle in_write;
  Handle out_read;
  Handle err_read;
};

// Starts argv in a job of its own. Throws std::system_error.
Started start_child(const std::vector<std::string>& argv, ChildStream out, ChildStream err, bool input = false) {
  if (argv.empty()) throw std::system_error(std::make_error_code(std::errc::invalid_argument), "no program");
  Started s;
  Handle in_read;
  if (input) make_input_pipe(in_read, s.in_write);
  Handle out_write;
  Handle err_write;
  Handle nul = null_device();
  if (out == ChildStream::Pipe) make_pipe(s.out_read, out_write);
  if (err == ChildStream::Pipe) make_pipe(s.err_read, err_write);
  HANDLE out_h = out == ChildStream::Pipe ? out_write.h : nul.h;
  HANDLE err_h = err == ChildStream::Pipe ? err_write.h : err == ChildStream::IntoStdout ? out_h : nul.h;

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = input ? in_read.h : nul.h;
  si.hStdOutput = out_h;
  si.hStdError = err_h;
  PROCESS_INFORMATION pi{};
  std::wstring line = utf8_to_wide(windows_command_line(argv));
  s.job = Handle(CreateJobObjectW(nullptr, nullptr));
  if (s.job.h == nullptr) throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(s.job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi)) {
    const DWORD code = GetLastError();
    throw std::system_error(static_cast<int>(code), std::system_category(),
                            argv[0] + ": " + win_error_text(code));
  }
  AssignProcessToJobObject(s.job.h, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  s.process = Handle(pi.hProcess);
  return s;
}

// Reads a pipe to its end, keeping up to limit bytes.
void drain(HANDLE pipe, std::size_t limit, std::string& into, bool& truncated) {
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buf, sizeof buf, &got, nullptr) && got > 0) {
    const std::size_t room = limit > into.size() ? limit - into.size() : 0;
    into.append(buf, got < room ? got : room);
    if (got > room) truncated = true;
  }
}

}  // namespace

ProgramResult run_program(const std::vector<std::string>& argv, const RunLimits& limits, ChildStream out,
                          ChildStream err) {
  ProgramResult result;
  Started s;
  try {
    s = start_child(argv, out, err);
  } catch (const std::system_error& e) {
    result.end = ProgramEnd::NotStarted;
    result.failure = e.what();
    return result;
  }
  bool out_cut = false;
  bool err_cut = false;
  std::thread out_reader;
  std::thread err_reader;
  if (s.out_read.h) out_reader = std::thread(drain, s.out_read.h, limits.output_limit, std::ref(result.out), std::ref(out_cut));
  if (s.err_read.h) err_reader = std::thread(drain, s.err_read.h, limits.output_limit, std::ref(result.err), std::ref(err_cut));
  const DWORD wait = WaitForSingleObject(s.process.h, static_cast<DWORD>(limits.time_limit.count()));
  if (wait != WAIT_OBJECT_0) {
    TerminateJobObject(s.job.h, 1);
    WaitForSingleObject(s.process.h, 5000);
    result.end = ProgramEnd::TimedOut;
    result.failure = argv[0] + " ran over its time limit of " + std::to_string(limits.time_limit.count()) + " ms";
  } else {
    DWORD code = 0;
    GetExitCodeProcess(s.process.h, &code);
    result.status = static_cast<int>(code);
  }
  // Grandchildren may still hold the pipes open: end the job before waiting for the readers.
  TerminateJobObject(s.job.h, 1);
  if (out_reader.joinable()) out_reader.join();
  if (err_reader.joinable()) err_reader.join();
  result.truncated = out_cut || err_cut;
  return result;
}

struct RunningChild::Native {
  Started s;
  std::mutex mutex;  // guards the input and `stopped` against a stop from another thread
  std::string pending;
  bool out_ended = false;
  bool stopped = false;

  // Blocks until standard output has something, reads it into pending; marks its end.
  void fill() {
    char buf[4096];
    DWORD got = 0;
    if (!ReadFile(s.out_read.h, buf, sizeof buf, &got, nullptr) || got == 0) {
      out_ended = true;
    } else {
      pending.append(buf, got);
    }
  }
};

RunningChild::RunningChild(std::unique_ptr<Native> native) : native_(std::move(native)) {}

RunningChild::~RunningChild() { stop(std::chrono::milliseconds(0)); }

std::unique_ptr<RunningChild> RunningChild::start(const std::vector<std::string>& argv, const ChildOptions& options) {
  auto n = std::make_unique<Native>();
  n->s = start_child(argv, ChildStream::Pipe, options.err, options.input);
  return std::unique_ptr<RunningChild>(new RunningChild(std::move(n)));
}

std::optional<std::string> RunningChild::read_line(std::size_t max_line) {
  Native& n = *native_;
  for (;;) {
    if (auto line = take_line(n.pending, max_line, n.out_ended)) return line;
    if (n.out_ended) return std::nullopt;
    n.fill();
  }
}

// Anonymous pipes have no overlapped reads: the wait looks at the pipe every
// few milliseconds and reads only what is there, so it never blocks past the limit.
TimedLine RunningChild::read_line_for(std::chrono::milliseconds limit, std::size_t max_line) {
  Native& n = *native_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto line = take_line(n.pending, max_line, n.out_ended)) return {LineWait::Line, std::move(*line)};
    if (n.out_ended) return {LineWait::Ended, {}};
    const std::optional<DWORD> available = pipe_available(n.s.out_read.h);
    if (!available || *available > 0) {
      n.fill();  // has data, or reports the end at once
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) return {LineWait::TimedOut, {}};
    Sleep(5);
  }
}

bool RunningChild::write_line(std::string_view text) {
  Native& n = *native_;
  std::lock_guard lock(n.mutex);
  if (!n.s.in_write.h) return false;
  std::string line(text);
  line += '\n';
  DWORD put = 0;
  return WriteFile(n.s.in_write.h, line.data(), static_cast<DWORD>(line.size()), &put, nullptr) && put == line.size();
}

std::string RunningChild::read_error_output(std::size_t limit) {
  std::string out;
  HANDLE pipe = native_->s.err_read.h;
  if (!pipe) return out;
  char buf[4096];
  for (;;) {
    const std::optional<DWORD> available = pipe_available(pipe);
    if (!available || *available == 0) break;
    DWORD got = 0;
    if (!ReadFile(pipe, buf, std::min<DWORD>(*available, sizeof buf), &got, nullptr) || got == 0) break;
    out.append(buf, std::min<std::size_t>(got, limit - std::min(limit, out.size())));
  }
  return out;
}

void RunningChild::stop(std::chrono::milliseconds grace) {
  std::lock_guard lock(native_->mutex);
  if (native_->stopped) return;
  native_->stopped = true;
  native_->s.in_write.reset();  // a child that reads requests ends at the end of its input
  if (WaitForSingleObject(native_->s.process.h, static_cast<DWORD>(grace.count())) != WAIT_OBJECT_0) {
    TerminateJobObject(native_->s.job.h, 1);
    WaitForSingleObject(native_->s.process.h, 5000);
  }
}

}  // namespace cs::platform
