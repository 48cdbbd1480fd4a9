#include "platform/os_counters.h"
#include "platform/kernel_readers.h"

#include <sys/statvfs.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>

namespace cs::platform {

namespace fs = std::filesystem;

namespace {

// /proc/mounts writes blanks, tabs, newlines and backslashes as \ooo.
std::string unescape_mount_field(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
      out.push_back(static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8)));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

}  // namespace

std::vector<Partition> read_disk_partitions(const fs::path& root) {
  std::set<std::string> physical;
  {
    const Outcome<std::string> filesystems = read_kernel_file(root / "proc/filesystems");
    if (!filesystems) throw std::runtime_error(filesystems.error());
    std::istringstream in(filesystems.value());
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("nodev", 0) == 0) continue;
      std::istringstream words(line);
      std::string type;
      if (words >> type) physical.insert(type);
    }
  }
  Outcome<std::string> mounts = read_kernel_file(root / "proc/self/mounts");
  if (!mounts) mounts = read_kernel_file(root / "proc/mounts");
  if (!mounts) throw std::runtime_error(mounts.error());
  std::vector<Partition> parts;
  std::istringstream in(mounts.value());
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    Partition p;
    if (!(words >> p.device >> p.mountpoint >> p.fstype)) continue;
    if (p.device.empty() || p.device == "none" || !physical.count(p.fstype)) continue;
    p.device = unescape_mount_field(p.device);
    p.mountpoint = unescape_mount_field(p.mountpoint);
    parts.push_back(std::move(p));
  }
  return parts;
}

DiskUsage read_disk_usage(const fs::path& root, const std::string& mountpoint) {
  const fs::path where = root / fs::path(mountpoint).relative_path();
  struct statvfs st {};
  if (::statvfs(where.c_str(), &st) != 0) {
    throw std::runtime_error(std::string(std::strerror(errno)) + ": '" + mountpoint + "'");
  }
  DiskUsage u;
  u.total = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
  u.free = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  u.used = static_cast<std::uint64_t>(st.f_blocks - st.f_bfree) * st.f_frsize;
  const double denom = static_cast<double>(u.used + u.free);
  u.percent = denom > 0 ? std::round(static_cast<double>(u.used) / denom * 1000.0) / 10.0 : 0.0;
  return u;
}

}  // namespace cs::platform
