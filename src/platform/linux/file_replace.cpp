#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace cs::platform {

namespace fs = std::filesystem;

void write_file_atomic(const fs::path& path, const std::string& text, unsigned mode) {
  std::string tmpl = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create " + tmpl);
  auto fail = [&](const char* what) {
    int err = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    throw std::system_error(err, std::generic_category(), std::string(what) + " " + path.string());
  };
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) fail("cannot set permissions of");
  // Root replacing another user's file (casescreen-passwd through sudo on the
  // service's data directory) leaves it that user's, so the service can still
  // read it.
  struct stat old {};
  if (::geteuid() == 0 && ::stat(path.c_str(), &old) == 0 && (old.st_uid != 0 || old.st_gid != 0) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    fail("cannot keep the owner of");
  }
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write");
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) fail("cannot flush");
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    throw std::system_error(err, std::generic_category(), "cannot close " + path.string());
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    throw std::system_error(err, std::generic_category(), "cannot replace " + path.string());
  }
}

bool copy_to_new_file(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + from.string());
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    if (err == EEXIST) return false;
    throw std::system_error(err, std::generic_category(), "cannot create " + to.string());
  }
  auto fail = [&](const char* what) {
    const int err = errno;
    ::close(in);
    ::close(out);
    ::unlink(to.c_str());
    throw std::system_error(err, std::generic_category(), std::string(what) + " " + to.string());
  };
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail("cannot read the original of");
    if (got == 0) break;
    const char* p = buffer;
    std::size_t left = static_cast<std::size_t>(got);
    while (left > 0) {
      const ssize_t n = ::write(out, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("cannot write");
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  if (::fsync(out) != 0) fail("cannot flush");
  ::close(in);
  if (::close(out) != 0) {
    const int err = errno;
    ::unlink(to.c_str());
    throw std::system_error(err, std::generic_category(), "cannot close " + to.string());
  }
  return true;
}

bool is_replace_temporary(const std::string& target_name, const std::string& name) {
  // "." + target + "." + the six characters mkstemp fills in
  const std::string prefix = "." + target_name + ".";
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

double file_mtime(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

}  // namespace cs::platform
