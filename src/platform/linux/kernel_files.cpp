#include "platform/kernel_files.h"
#include "platform/kernel_readers.h"
#include "platform/os_counters.h"

#include "foundation/file_read.h"
#include "foundation/text_trim.h"

#include <fcntl.h>
#include <linux/magic.h>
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

std::optional<std::string> trimmed(std::string value) {
  auto end = value.find_last_not_of(" \t\r\n");
  value.erase(end == std::string::npos ? 0 : end + 1);
  return value;
}

bool made_by_kernel(int fd) {
  struct statfs fs_info {};
  if (fstatfs(fd, &fs_info) != 0) return false;
  return fs_info.f_type == PROC_SUPER_MAGIC || fs_info.f_type == SYSFS_MAGIC;
}

// The whole file from its start: 0, or the error number (EFBIG past the limit).
int read_from_start(int fd, std::string& out) {
  out.clear();
  if (::lseek(fd, 0, SEEK_SET) != 0) return errno;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (out.size() + static_cast<std::size_t>(n) > kMaxKernelFileBytes) return EFBIG;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// What a kept file answers once the object behind it is gone: a device (a
// device that comes back under the same name has new files) or a process.
// Other refusals (a loopback's speed) are the file's ordinary answer.
bool owner_gone(int error) { return error == ENODEV || error == ESRCH; }

}  // namespace

KernelFiles::KernelFiles(fs::path root) : root_(std::move(root)) {}

KernelFiles::~KernelFiles() {
  for (const auto& [path, fd] : kept_) ::close(fd);
}

int KernelFiles::load(const fs::path& path, std::string& out) const {
  auto it = kept_.find(path.native());
  if (it != kept_.end()) {
    const int error = read_from_start(it->second, out);
    if (!owner_gone(error)) return error;
    ::close(it->second);
    kept_.erase(it);
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = read_from_start(fd, out);
  if (!made_by_kernel(fd) || owner_gone(error)) {
    ::close(fd);
  } else {
    if (kept_.size() >= kMaxKeptFiles) {
      for (const auto& [kept_path, kept_fd] : kept_) ::close(kept_fd);
      kept_.clear();
    }
    kept_.emplace(path.native(), fd);
  }
  return error;
}

Outcome<std::string> KernelFiles::read(const fs::path& path) const {
  std::string out;
  const int error = load(path, out);
  if (error == 0) return Outcome<std::string>::success(std::move(out));
  if (error == EFBIG) {
    return Outcome<std::string>::failure(path.string() + " is larger than " + std::to_string(kMaxKernelFileBytes) +
                                         " bytes");
  }
  return Outcome<std::string>::failure("cannot read " + path.string() + ": " + std::strerror(error));
}

std::string KernelFiles::text(const fs::path& path) const {
  std::string out;
  if (load(path, out) != 0) throw std::runtime_error("cannot read " + path.string());
  return out;
}

std::optional<std::string> KernelFiles::value(const fs::path& path) const {
  std::string out;
  if (load(path, out) != 0) return std::nullopt;
  return trimmed(std::move(out));
}

Outcome<std::string> read_kernel_file(const fs::path& path) {
  Outcome<std::string> text = read_file(path, kMaxKernelFileBytes);
  if (!text) return Outcome<std::string>::failure("cannot read " + path.string());
  return text;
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
  const Outcome<std::string> text = read_kernel_file(root / "proc/cpuinfo");
  if (!text) return names;
  std::istringstream in(text.value());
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
