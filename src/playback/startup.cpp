#include "playback/startup.h"
#include "foundation/json_reader.h"

#include "foundation/console.h"
#include "config/config_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

extern char** environ;

namespace cs {

namespace fs = std::filesystem;

std::string login_name() {
  for (const char* name : {"LOGNAME", "USER", "LNAME", "USERNAME"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return v;
  }
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(::getuid());
}

InstanceLock prevent_multiple_instances2(const std::string& user) {
  InstanceLock lock;
  lock.path = "/tmp/my_program_" + user + ".lock";
  auto fail = [&](int err) {
    if (err == EACCES || err == EPERM) {
      say("权限不足：无法访问锁文件 → " + std::string(std::strerror(err)));
    } else {
      say("未知错误：" + std::string(std::strerror(err)));
    }
    std::exit(1);
  };
  int fd = ::open(lock.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) fail(errno);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  if (::fcntl(fd, F_SETLK, &fl) != 0) {
    int err = errno;
    if (err == EACCES || err == EAGAIN) {
      say("程序已在运行中，禁止重复启动！");
      std::exit(1);
    }
    fail(err);
  }
  std::string pid = std::to_string(::getpid());
  if (::ftruncate(fd, 0) != 0 || ::write(fd, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) {
    fail(errno);
  }
  lock.fd = fd;
  return lock;
}

void cleanup(const InstanceLock& lock) {
  if (!lock.path.empty()) ::unlink(lock.path.c_str());
}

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

int run_program(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {
bool is_permission_error(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}
}  // namespace

void copy_fonts(const Paths& paths) {
  fs::path source = paths.dabaomulu / "fonts";
  fs::path target = paths.dangqianmulu / "fonts";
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
  std::string owner = std::to_string(uid) + ":" + std::to_string(gid);
  run_program("chown", {"-R", owner, target.string()});
  if (run_program("chown", {"-R", owner, paths.IMG_DIR.string()}) != 0) {
    say("复制失败: chown " + paths.IMG_DIR.string() + " failed");
    return;
  }
  say("文件夹已成功复制到当前目录：" + target.string() + "，已修改所有权为 UID=" + std::to_string(uid) +
      ", GID=" + std::to_string(gid));
}

void seed_config(const Paths& paths, const std::string& initial_password) {
  std::error_code ec;
  if (fs::exists(paths.CONFIG_FILE, ec)) {
    say("目标文件已存在：" + paths.CONFIG_FILE.string());
    return;
  }
  fs::path source = paths.dabaomulu / "Deriziz3_linux.json";
  if (!fs::is_regular_file(source, ec)) {
    say("源文件 " + source.string() + " 未找到");
    return;
  }
  try {
    // Owner-only from the first byte: the file may come to hold a token.
    std::ifstream in(source, std::ios::binary);
    if (!in) throw std::system_error(errno, std::generic_category(), "cannot open " + source.string());
    std::ostringstream text;
    text << in.rdbuf();
    std::string contents = text.str();
    Outcome<Json> parsed = read_json(contents, kConfigJson);
    Json config = parsed ? parsed.take() : Json();
    if (config.is_object() && config.contains("credentials") && config["credentials"].is_object() &&
        config["credentials"].value("password", Json("")) == "") {
      config["credentials"]["password"] = hash_password(initial_password);
      contents = config_text(config);
    }
    write_file_atomic(paths.CONFIG_FILE, contents, 0600);
  } catch (const std::system_error& e) {
    say(is_permission_error(e.code()) ? std::string("权限不足，无法复制文件") : std::string("复制失败: ") + e.what());
    return;
  } catch (const std::exception& e) {
    say(std::string("复制失败: ") + e.what());
    return;
  }
  auto [uid, gid] = get_current_user_ids();
  run_program("chown", {"-R", std::to_string(uid) + ":" + std::to_string(gid), paths.CONFIG_FILE.string()});
  say("文件已成功复制到当前目录：" + paths.CONFIG_FILE.string());
}

}  // namespace cs
