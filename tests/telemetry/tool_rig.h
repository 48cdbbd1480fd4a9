#pragma once
// A machine whose external tools are fixture scripts: sudo and df stand-ins
// first on PATH, the SMART tool stand-in in the resource tree, and the calls
// of all three noted in a log.
#include "machine_tree.h"
#include "support/build_paths.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cs::test {

inline std::filesystem::path fixture_dir() {
  return std::filesystem::path(build_paths::source_dir) / "tests/telemetry/fixtures";
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct ToolRig {
  TempDir dir;
  std::filesystem::path root = dir / "root";
  std::filesystem::path resources = dir / "resources";
  std::filesystem::path smart = dir / "smart";
  std::filesystem::path dfdir = dir / "df";
  std::filesystem::path log = dir / "calls.log";
  ScopedEnv path{"PATH", (fixture_dir() / "bin").string() + ":" + std::getenv("PATH")};
  ScopedEnv smart_env{"CS_SMART_DIR", smart.string()};
  ScopedEnv df_env{"CS_DF_DIR", dfdir.string()};
  ScopedEnv log_env{"CS_CALL_LOG", log.string()};

  ToolRig() {
    std::filesystem::create_directories(root / "sys/block");
    std::filesystem::create_directories(smart);
    std::filesystem::create_directories(dfdir);
    write_text(dfdir / "list.txt", "Filesystem     Mounted on     Use%\n");
    write_text(dfdir / "sizes.txt", "");
    install_smartctl();
  }
  void install_smartctl() {
    std::filesystem::create_directories(resources / "bin/linux");
    std::filesystem::copy_file(fixture_dir() / "smartctl/smartctl", resources / "bin/linux/smartctl",
                               std::filesystem::copy_options::overwrite_existing);
  }
  // A block device; for sd devices the rotational and removable flags.
  void add_block(const std::string& name, const char* rotational = "0\n", const char* removable = "0\n") {
    std::filesystem::create_directories(root / "sys/block" / name / "queue");
    if (rotational) write_text(root / "sys/block" / name / "queue/rotational", rotational);
    if (removable) write_text(root / "sys/block" / name / "removable", removable);
  }
  // What the SMART tool prints for a device, and its exit status.
  void smart_output(const std::string& dev, const std::string& fixture, int status = 0) {
    std::filesystem::copy_file(fixture_dir() / "smartctl" / fixture, smart / (dev + ".txt"),
                               std::filesystem::copy_options::overwrite_existing);
    if (status != 0) write_text(smart / (dev + ".rc"), std::to_string(status) + "\n");
  }
  // A mounted file system as df lists it.
  void mount(const std::string& source, const std::string& target, long long size, long long used) {
    std::ofstream(dfdir / "list.txt", std::ios::app) << source << "  " << target << "  " << (used * 100 / size) << "%\n";
    std::ofstream(dfdir / "sizes.txt", std::ios::app) << target << " " << size << " " << used << " " << source << "\n";
  }
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  std::size_t count_calls(const std::string& program) const {
    std::size_t n = 0;
    for (const auto& l : calls()) n += l.rfind(program + " ", 0) == 0;
    return n;
  }
};

}  // namespace cs::test
