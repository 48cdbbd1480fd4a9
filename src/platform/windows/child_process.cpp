// Child processes on Windows: CreateProcessW with a command line quoted by the
// rules the C runtime uses to split it again, pipes for the output streams and
// a job object per child, so that a time limit ends the child and everything
// it started.
#include "platform/child_process.h"

#include "platform/windows/win_text.h"
#include "platform/windows_command_line.h"

#include <windows.h>

#include <mutex>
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

struct Started {
  Handle process;
  Handle job;
  Handle out_read;
  Handle err_read;
};

// Starts argv in a job of its own. Throws std::system_error.
Started start_child(const std::vector<std::string>& argv, ChildStream out, ChildStream err) {
  if (argv.empty()) throw std::system_error(std::make_error_code(std::errc::invalid_argument), "no program");
  Started s;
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
  si.hStdInput = nul.h;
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
  std::mutex mutex;
  std::string pending;
  bool stopped = false;
};

RunningChild::RunningChild(std::unique_ptr<Native> native) : native_(std::move(native)) {}

RunningChild::~RunningChild() { stop(std::chrono::milliseconds(0)); }

std::unique_ptr<RunningChild> RunningChild::start(const std::vector<std::string>& argv) {
  auto n = std::make_unique<Native>();
  n->s = start_child(argv, ChildStream::Pipe, ChildStream::Pipe);
  return std::unique_ptr<RunningChild>(new RunningChild(std::move(n)));
}

std::optional<std::string> RunningChild::read_line(std::size_t max_line) {
  std::string& p = native_->pending;
  for (;;) {
    const std::size_t nl = p.find('\n');
    if (nl != std::string::npos) {
      std::string line = p.substr(0, nl);
      p.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > max_line) line.resize(max_line);
      return line;
    }
    char buf[4096];
    DWORD got = 0;
    if (!ReadFile(native_->s.out_read.h, buf, sizeof buf, &got, nullptr) || got == 0) {
      if (p.empty()) return std::nullopt;
      std::string line = std::move(p);
      p.clear();
      if (line.size() > max_line) line.resize(max_line);
      return line;
    }
    if (p.size() < max_line + 1) p.append(buf, got);
  }
}

std::string RunningChild::read_error_output(std::size_t limit) {
  std::string out;
  bool cut = false;
  if (native_->s.err_read.h) drain(native_->s.err_read.h, limit, out, cut);
  return out;
}

void RunningChild::stop(std::chrono::milliseconds grace) {
  std::lock_guard lock(native_->mutex);
  if (native_->stopped) return;
  native_->stopped = true;
  if (WaitForSingleObject(native_->s.process.h, static_cast<DWORD>(grace.count())) != WAIT_OBJECT_0) {
    TerminateJobObject(native_->s.job.h, 1);
    WaitForSingleObject(native_->s.process.h, 5000);
  }
}

}  // namespace cs::platform
