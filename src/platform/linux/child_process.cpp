#include "platform/child_process.h"

#include "platform/line_buffer.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace cs::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    if (::pipe2(fd, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  int take_read() {
    int f = fd[0];
    fd[0] = -1;
    return f;
  }
  int take_write() {
    int f = fd[1];
    fd[1] = -1;
    return f;
  }
};

struct SpawnActions {
  posix_spawn_file_actions_t a;
  SpawnActions() { posix_spawn_file_actions_init(&a); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&a); }
};

struct SpawnAttr {
  posix_spawnattr_t a;
  SpawnAttr() { posix_spawnattr_init(&a); }
  ~SpawnAttr() { posix_spawnattr_destroy(&a); }
};

// A started child with the parent's ends of its piped streams (-1 when not piped).
struct Started {
  pid_t pid = -1;
  int in_fd = -1;
  int out_fd = -1;
  int err_fd = -1;
};

// Starts argv in a process group of its own with default signal handling and
// nothing blocked; throws std::system_error when it cannot be started.
Started spawn_child(const std::vector<std::string>& argv, ChildStream out, ChildStream err, bool input = false) {
  if (argv.empty()) throw std::invalid_argument("no program to run");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  SpawnActions actions;
  SpawnAttr attr;
  posix_spawnattr_setflags(&attr.a, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr.a, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr.a, &none);
  posix_spawnattr_setsigdefault(&attr.a, &all);

  std::optional<Pipe> in_pipe, out_pipe, err_pipe;
  if (input) {
    in_pipe.emplace();
    posix_spawn_file_actions_adddup2(&actions.a, in_pipe->fd[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions.a, 0, "/dev/null", O_RDONLY, 0);
  }
  if (out == ChildStream::Pipe) {
    out_pipe.emplace();
    posix_spawn_file_actions_adddup2(&actions.a, out_pipe->fd[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions.a, 1, "/dev/null", O_WRONLY, 0);
  }
  if (err == ChildStream::Pipe) {
    err_pipe.emplace();
    posix_spawn_file_actions_adddup2(&actions.a, err_pipe->fd[1], 2);
  } else if (err == ChildStream::IntoStdout) {
    posix_spawn_file_actions_adddup2(&actions.a, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions.a, 2, "/dev/null", O_WRONLY, 0);
  }

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions.a, &attr.a, args.data(), environ);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), argv[0]);
  Started h;
  h.pid = pid;
  if (in_pipe) {
    h.in_fd = in_pipe->take_write();
    // A request never waits for a child that stopped reading.
    ::fcntl(h.in_fd, F_SETFL, ::fcntl(h.in_fd, F_GETFL) | O_NONBLOCK);
  }
  if (out_pipe) h.out_fd = out_pipe->take_read();
  if (err_pipe) h.err_fd = err_pipe->take_read();
  return h;
}

// Exit status as a shell reports it: the status, or 128 + signal.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return decode_status(status);
}

// Kills the child's whole group; the group outlives its leader while any
// grandchild still holds it.
void kill_group(pid_t pid) { ::kill(-pid, SIGKILL); }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ProgramResult run_program(const std::vector<std::string>& argv, const RunLimits& limits, ChildStream out,
                          ChildStream err) {
  ProgramResult r;
  Started h;
  try {
    h = spawn_child(argv, out, err);
  } catch (const std::exception& e) {
    r.end = ProgramEnd::NotStarted;
    r.failure = e.what();
    return r;
  }
  const auto deadline = Clock::now() + limits.time_limit;
  // Read both pipes together so that neither can fill up and stall the child.
  // The pipes end when every process of the group has closed them, so a
  // grandchild that keeps one open is bounded by the deadline too.
  struct pollfd fds[2] = {{h.out_fd, POLLIN, 0}, {h.err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = (h.out_fd >= 0) + (h.err_fd >= 0);
  bool timed_out = false;
  char buf[8192];
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    int n = ::poll(fds, 2, static_cast<int>(left.count()) + 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        const std::size_t room = limits.output_limit - std::min(limits.output_limit, sinks[i]->size());
        const std::size_t keep = std::min(room, static_cast<std::size_t>(got));
        sinks[i]->append(buf, keep);
        if (keep < static_cast<std::size_t>(got)) r.truncated = true;
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_fd(fds[i].fd);
        --open;
      }
    }
  }
  // The streams are closed; the child itself may still run (it closed them, or
  // they were never piped): wait for it up to the same deadline.
  int status = 0;
  pid_t done = 0;
  while (!timed_out) {
    done = ::waitpid(h.pid, &status, WNOHANG);
    if (done == h.pid || (done < 0 && errno != EINTR)) break;
    if (Clock::now() >= deadline) {
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (auto& f : fds) close_fd(f.fd);
  if (timed_out) {
    kill_group(h.pid);
    wait_child(h.pid);
    r.end = ProgramEnd::TimedOut;
    r.status = -1;
    r.failure = argv[0] + " took longer than " + std::to_string(limits.time_limit.count()) + " ms";
    return r;
  }
  r.end = ProgramEnd::Exited;
  r.status = done == h.pid ? decode_status(status) : -1;
  return r;
}

struct RunningChild::Native {
  std::mutex mutex;  // guards pid and in_fd against a stop from another thread
  pid_t pid = -1;
  int in_fd = -1;
  int out_fd = -1;
  int err_fd = -1;
  std::string pending;  // output read past the last line end
  bool out_ended = false;

  // Reads what standard output has into pending; marks its end.
  void fill() {
    char buf[4096];
    for (;;) {
      ssize_t got = ::read(out_fd, buf, sizeof buf);
      if (got > 0) {
        pending.append(buf, static_cast<std::size_t>(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        out_ended = true;
      }
      return;
    }
  }
  bool ended() const { return out_ended || out_fd < 0; }
};

RunningChild::RunningChild(std::unique_ptr<Native> native) : native_(std::move(native)) {}

std::unique_ptr<RunningChild> RunningChild::start(const std::vector<std::string>& argv, const ChildOptions& options) {
  Started h = spawn_child(argv, ChildStream::Pipe, options.err, options.input);
  auto native = std::make_unique<Native>();
  native->pid = h.pid;
  native->in_fd = h.in_fd;
  native->out_fd = h.out_fd;
  native->err_fd = h.err_fd;
  return std::unique_ptr<RunningChild>(new RunningChild(std::move(native)));
}

RunningChild::~RunningChild() {
  stop(std::chrono::milliseconds(0));
  close_fd(native_->in_fd);
  close_fd(native_->out_fd);
  close_fd(native_->err_fd);
}

std::optional<std::string> RunningChild::read_line(std::size_t max_line) {
  Native& n = *native_;
  for (;;) {
    if (auto line = take_line(n.pending, max_line, n.ended())) return line;
    if (n.ended()) return std::nullopt;
    n.fill();
  }
}

TimedLine RunningChild::read_line_for(std::chrono::milliseconds limit, std::size_t max_line) {
  Native& n = *native_;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (auto line = take_line(n.pending, max_line, n.ended())) return {LineWait::Line, std::move(*line)};
    if (n.ended()) return {LineWait::Ended, {}};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return {LineWait::TimedOut, {}};
    struct pollfd p = {n.out_fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready > 0) n.fill();
    // 0: the deadline check above ends the wait; < 0 (EINTR): wait again.
  }
}

bool RunningChild::write_line(std::string_view text) {
  Native& n = *native_;
  std::lock_guard lock(n.mutex);  // against a stop closing the input meanwhile
  if (n.in_fd < 0) return false;
  std::string line(text);
  line += '\n';
  // A child that closed its input would raise SIGPIPE, which ends the
  // process: hold it back for this thread and take it away afterwards.
  sigset_t pipe_only, old_mask, pending_before;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigpending(&pending_before);
  const bool was_pending = sigismember(&pending_before, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  std::size_t done = 0;
  int error = 0;
  while (done < line.size()) {
    const ssize_t put = ::write(n.in_fd, line.data() + done, line.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      error = put < 0 ? errno : EIO;
      break;
    }
  }
  if (error == EPIPE && !was_pending) {
    const struct timespec no_wait = {0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  return error == 0;
}

std::string RunningChild::read_error_output(std::size_t limit) {
  std::string out;
  if (native_->err_fd < 0) return out;
  // Only what is there now: a child that keeps its error stream open must not
  // hold the reader.
  ::fcntl(native_->err_fd, F_SETFL, ::fcntl(native_->err_fd, F_GETFL) | O_NONBLOCK);
  char buf[4096];
  for (;;) {
    ssize_t got = ::read(native_->err_fd, buf, sizeof buf);
    if (got > 0) {
      out.append(buf, std::min(static_cast<std::size_t>(got), limit - std::min(limit, out.size())));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return out;
}

void RunningChild::stop(std::chrono::milliseconds grace) {
  std::lock_guard lock(native_->mutex);
  close_fd(native_->in_fd);
  const pid_t pid = native_->pid;
  if (pid <= 0) return;
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(-pid, SIGTERM);
    const auto deadline = Clock::now() + grace;
    bool ended = false;
    while (Clock::now() < deadline) {
      if (::waitpid(pid, &status, WNOHANG) != 0) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
      kill_group(pid);
      ::waitpid(pid, &status, 0);
    }
  }
  native_->pid = -1;
}

}  // namespace cs::platform
