#include "platform/kernel_files.h"
#include "platform/kernel_readers.h"
#include "platform/os_counters.h"

#include "foundation/file_read.h"
#include "foundation/text_trim.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace cs::platform {

namespace fs = std::filesystem;

namespace {

// Larger than any kernel listing the collector reads (/proc/cpuinfo of a large machine).
constexpr std::size_t kMaxKernelFileBytes = 4u << 20;
// Descriptors kept at most; past it they are all closed and kept afresh, which
// also lets go of the files of devices that went away.
constexpr std::size_t kMaxKeptFiles = 256;

std::string text_or_throw(Outcome<std::string> text, const fs::path& path) {
  if (!text) throw std::runtime_error("cannot read " + path.string());
  return text.take();
}

std::optional<std::string> trimmed_value(Outcome<std::string> text) {
  if (!text) return std::nullopt;
  std::string& value = text.value();
  auto end = value.find_last_not_of(" \t\r\n");
  value.erase(end == std::string::npos ? 0 : end + 1);
  return std::move(value);
}

bool made_by_kernel(int fd) {
  struct statfs fs_info {};
  if (fstatfs(fd, &fs_info) != 0) return false;
  return fs_info.f_type == PROC_SUPER_MAGIC || fs_info.f_type == SYSFS_MAGIC;
}

// The whole file from its start; false with the reason in why.
bool read_from_start(int fd, std::string& out, const fs::path& path, std::string& why) {
  out.clear();
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    why = "cannot read " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      why = "cannot read " + path.string() + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    if (out.size() + static_cast<std::size_t>(n) > kMaxKernelFileBytes) {
      why = path.string() + " is larger than " + std::to_string(kMaxKernelFileBytes) + " bytes";
      return false;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// Whether path still names the file open at fd (a device that went away and
// came back under the same name has new files).
bool still_there(int fd, const fs::path& path) {
  struct stat open_file {}, named {};
  return fstat(fd, &open_file) == 0 && stat(path.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
         open_file.st_ino == named.st_ino;
}

}  // namespace

KernelFiles::KernelFiles(fs::path root) : root_(std::move(root)) {}

KernelFiles::~KernelFiles() {
  for (const auto& [path, fd] : kept_) ::close(fd);
}

Outcome<std::string> KernelFiles::read(const fs::path& path) const {
  std::string out, why;
  auto it = kept_.find(path.native());
  if (it != kept_.end()) {
    if (read_from_start(it->second, out, path, why)) return Outcome<std::string>::success(std::move(out));
    if (still_there(it->second, path)) return Outcome<std::string>::failure(std::move(why));
    ::close(it->second);
    kept_.erase(it);
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Outcome<std::string>::failure("cannot open " + path.string() + ": " + std::strerror(errno));
  const bool ok = read_from_start(fd, out, path, why);
  if (!made_by_kernel(fd)) {
    ::close(fd);
  } else {
    if (kept_.size() >= kMaxKeptFiles) {
      for (const auto& [kept_path, kept_fd] : kept_) ::close(kept_fd);
      kept_.clear();
    }
    kept_.emplace(path.native(), fd);
  }
  return ok ? Outcome<std::string>::success(std::move(out)) : Outcome<std::string>::failure(std::move(why));
}

std::string KernelFiles::text(const fs::path& path) const { return text_or_throw(read(path), path); }

std::optional<std::string> KernelFiles::value(const fs::path& path) const { return trimmed_value(read(path)); }

std::string read_kernel_file(const fs::path& path) { return text_or_throw(read_file(path, kMaxKernelFileBytes), path); }

std::optional<std::string> read_kernel_value(const fs::path& path) {
  return trimmed_value(read_file(path, kMaxKernelFileBytes));
}

long long count_processes(const fs::path& root) {
  long long count = 0;
  for (const auto& entry : fs::directory_iterator(root / "proc")) {
    const std::string name = entry.path().filename().string();
    bool digits = !name.empty();
    for (char c : name) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits) ++count;
  }
  return count;
}

std::vector<std::string> read_cpu_model_names(const fs::path& root) {
  std::vector<std::string> names;
  std::string text;
  try {
    text = read_kernel_file(root / "proc/cpuinfo");
  } catch (const std::exception&) {
    return names;
  }
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line = trim_blanks(line);
    if (line.rfind("model name", 0) != 0) continue;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    names.push_back(trim_blanks(line.substr(colon + 1)));
  }
  return names;
}

Json get_amd_gpu_usage(const KernelFiles& files) {
  return get_amd_gpu_usage(files, find_amd_gpu_busy_file(files.root()));
}

std::optional<fs::path> find_amd_gpu_busy_file(const fs::path& root) {
  std::vector<fs::path> matches;
  std::error_code ec;
  for (fs::directory_iterator it(root / "sys/class/drm", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("card", 0) != 0) continue;
    fs::path busy = it->path() / "device/gpu_busy_percent";
    std::error_code ec2;
    if (fs::exists(busy, ec2)) matches.push_back(busy);
  }
  if (matches.empty()) return std::nullopt;
  return *std::min_element(matches.begin(), matches.end());
}

Json get_amd_gpu_usage(const KernelFiles& files, const std::optional<fs::path>& busy_file) {
  if (!busy_file) return 0;
  Outcome<std::string> busy = files.read(*busy_file);
  if (!busy) return 0;
  return trim_blanks(busy.value());
}

}  // namespace cs::platform
