#include "platform/instance_guard.h"

#include "foundation/console.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace cs::platform {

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

InstanceGuard prevent_multiple_instances2(const std::string& user) {
  InstanceGuard guard;
  guard.path = "/tmp/my_program_" + user + ".lock";
  auto fail = [&](int err) {
    if (err == EACCES || err == EPERM) {
      say("权限不足：无法访问锁文件 → " + std::string(std::strerror(err)));
    } else {
      say("未知错误：" + std::string(std::strerror(err)));
    }
    std::exit(1);
  };
  int fd = ::open(guard.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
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
  guard.handle = fd;
  return guard;
}

void cleanup(const InstanceGuard& guard) {
  if (!guard.path.empty()) ::unlink(guard.path.c_str());
}

}  // namespace cs::platform
