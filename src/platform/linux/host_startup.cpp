#include "platform/host_startup.h"
#include "platform/host_system.h"

#include "foundation/console.h"
#include "foundation/run_flag.h"
#include "platform/child_process.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <utility>

namespace cs::platform {

namespace fs = std::filesystem;

namespace {

constexpr int kOwnMappingBytes = 2 << 20;  // above a 960 x 376 RGBA frame (1.4 MB)
constexpr int kKeptFreeTopBytes = 1 << 20;  // a graph's layer and masks, drawn again every tick

// (uid, gid) of the user who started the service: REAL_UID / REAL_GID or the
// real ids, both replaced by SUDO_UID / SUDO_GID when both are set.
std::pair<long, long> get_current_user_ids() {
  auto number = [](const char* name, long fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr) return fallback;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    return (end != v && *end == '\0') ? n : fallback;
  };
  long uid = number("REAL_UID", static_cast<long>(::getuid()));
  long gid = number("REAL_GID", static_cast<long>(::getgid()));
  if (std::getenv("SUDO_UID") != nullptr && std::getenv("SUDO_GID") != nullptr) {
    uid = number("SUDO_UID", uid);
    gid = number("SUDO_GID", gid);
  }
  return {uid, gid};
}

std::string owner_text() {
  auto [uid, gid] = get_current_user_ids();
  return std::to_string(uid) + ":" + std::to_string(gid);
}

// Files this process made are its own already unless it runs for another user
// (through sudo): the change of owner is then skipped, so that a service whose
// system calls exclude chown makes its data directory all the same.
bool chown_recursive(const std::vector<fs::path>& paths) {
  if (paths.empty()) return true;
  const auto [uid, gid] = get_current_user_ids();
  if (uid == static_cast<long>(::geteuid()) && gid == static_cast<long>(::getegid())) return true;
  std::vector<std::string> argv{"chown", "-R", owner_text()};
  for (const auto& p : paths) argv.push_back(p.string());
  return run_program(argv, RunLimits{}, ChildStream::Null, ChildStream::Null).exited_ok();
}

bool is_permission_error(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

// Copies the shipped fonts into the data directory once and hands them and the
// picture folder to the invoking user.
void copy_fonts(const HostDirs& dirs) {
  const fs::path source = dirs.resources / "fonts";
  const fs::path target = dirs.data / "fonts";
  say("源目录: " + source.string());
  say("目标目录: " + target.string());
  std::error_code ec;
  if (fs::exists(target, ec)) {
    say("目标文件夹已存在：" + target.string());
    return;
  }
  if (!fs::is_directory(source, ec)) {
    say("源文件夹 " + source.string() + " 未找到");
    return;
  }
  fs::copy(source, target, fs::copy_options::recursive, ec);
  if (ec) {
    say(is_permission_error(ec) ? std::string("权限不足，无法复制文件夹") : "复制失败: " + ec.message());
    return;
  }
  auto [uid, gid] = get_current_user_ids();
  chown_recursive({target});
  if (!chown_recursive({dirs.pictures})) {
    say("复制失败: chown " + dirs.pictures.string() + " failed");
    return;
  }
  say("文件夹已成功复制到当前目录：" + target.string() + "，已修改所有权为 UID=" + std::to_string(uid) +
      ", GID=" + std::to_string(gid));
}

// SIGTERM and SIGINT are blocked in every thread and taken here, so the stop
// request is an ordinary clear of the run flag.
void watch_signals(std::atomic<bool>& is_running, sigset_t set) {
  for (;;) {
    int signum = 0;
    if (sigwait(&set, &signum) != 0) continue;
    if (signum == SIGTERM) {
      say("\n接收到信号: signum=" + std::to_string(signum) + " (SIGTERM)，开始优雅退出...");
    } else {
      say("主线程错误");
    }
    clear_run_flag(is_running);
  }
}

}  // namespace

fs::path executable_path() { return fs::read_symlink("/proc/self/exe"); }

namespace {

// The installed resource tree when the program runs from its installed place
// (<prefix>/lib/casescreen/<program> with <prefix>/share/casescreen), otherwise
// the absolute working directory at start.
fs::path resource_path2(const fs::path& exe_path, const fs::path& cwd) {
  // Installed layout: <prefix>/lib/casescreen/casescreen beside <prefix>/share/casescreen.
  std::error_code ec;
  fs::path exe_dir = fs::weakly_canonical(exe_path, ec).parent_path();
  if (!ec && exe_dir.filename() == "casescreen" && exe_dir.parent_path().filename() == "lib") {
    fs::path installed = exe_dir.parent_path().parent_path() / "share" / "casescreen";
    if (fs::is_directory(installed, ec)) return installed;
  }
  return fs::absolute(cwd);
}

}  // namespace

DefaultDirs default_directories(const fs::path& cwd) { return {cwd, resource_path2(executable_path(), cwd)}; }

HostSession start_host(const HostDirs& dirs, HostFlags flags) {
  // Blocks past a frame's size (uploads, archives, fonts) get their own mapping
  // and go back to the system when freed. Left to itself the allocator raises
  // this threshold to the largest block freed so far and then keeps such blocks
  // in its per-thread heaps: each export and import of a panel with a font left
  // the process about 10 MB larger.
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  // Setting that threshold also fixes the one for giving back free memory at
  // the top of the heap at its default of 128 KB. Buffers of a few hundred KB
  // that are drawn into and freed every tick (a graph 500 px wide) were then
  // given back and faulted in afresh, zeroed by the kernel, at every tick. Up
  // to this much is kept between ticks; a panel switch trims it all anyway.
  mallopt(M_TRIM_THRESHOLD, kKeptFreeTopBytes);
  HostSession session;
  say("当前是linux系统");
  std::error_code ec;
  fs::create_directories(dirs.pictures, ec);
  session.guard = prevent_multiple_instances2(login_name());
  say("程序开始运行...");
  copy_fonts(dirs);

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // Blocked before any other thread starts, so every later thread inherits it.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  start_detached("signals", std::thread(watch_signals, std::ref(flags.is_running), stop_signals));

  say("程序启动，PID: " + std::to_string(::getpid()));
  say("等待 SIGTERM 信号（可执行：kill -TERM {pid} 测试）...");
  return session;
}

const char* default_config_file_name() { return "Deriziz3_linux.json"; }

HostSystem this_host_system() { return HostSystem::linux_host; }

bool give_to_invoking_user(const std::vector<fs::path>& paths) { return chown_recursive(paths); }

void start_detached(const char* name, std::thread thread) {
  pthread_setname_np(thread.native_handle(), name);
  thread.detach();
}


void finish_host(const HostSession& session) { cleanup(session.guard); }

}  // namespace cs::platform
