#include "telemetry/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace cs {

namespace {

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

}  // namespace

ChildHandle spawn_child(const std::vector<std::string>& argv, ChildStream out, ChildStream err) {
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

  posix_spawn_file_actions_addopen(&actions.a, 0, "/dev/null", O_RDONLY, 0);
  std::optional<Pipe> out_pipe, err_pipe;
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
  ChildHandle h;
  h.pid = pid;
  if (out_pipe) h.out_fd = out_pipe->take_read();
  if (err_pipe) h.err_fd = err_pipe->take_read();
  return h;
}

int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

ProgramResult run_program(const std::vector<std::string>& argv, ChildStream out, ChildStream err) {
  ChildHandle h = spawn_child(argv, out, err);
  ProgramResult r;
  // Read both pipes together so that neither can fill up and stall the child.
  struct pollfd fds[2] = {{h.out_fd, POLLIN, 0}, {h.err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = (h.out_fd >= 0) + (h.err_fd >= 0);
  char buf[8192];
  while (open > 0) {
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  r.status = wait_child(h.pid);
  return r;
}

}  // namespace cs
