#pragma once
// The service binary as a child process, run from a resource tree and a data
// directory of the test's own, with its output collected in a file.
//
//   cs::test::ServiceTree tree;                    // resource + data directories
//   tree.write_config(json);                       // shipped default or Deriziz3.json
//   cs::test::ServiceProcess svc(tree, emu.device_path());
//   svc.wait_for_output("成功连接:");
//   svc.signal(SIGTERM); int status = svc.wait_exit();
#include "foundation/json.h"
#include "support/temp_dir.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace cs::test {

// A resource directory (install.json, sys_img/, fonts/) and an empty data directory.
struct ServiceTree {
  ServiceTree();
  TempDir root;
  std::filesystem::path resources() const { return root / "resources"; }
  std::filesystem::path data() const { return root / "data"; }
  // A user name of its own, so the instance lock of one test never meets another's.
  std::string user;
  // Writes the shipped default configuration (Deriziz3_linux.json).
  void write_shipped_config(const Json& config) const;
  // Writes the data directory's Deriziz3.json directly.
  void write_config(const Json& config) const;
  std::filesystem::path lock_file() const { return "/tmp/my_program_" + user + ".lock"; }
};

// A configuration with the given built-in panels shown in order.
Json config_with_panels(const Json& diy, const std::string& switch_time = "5");

// How the child is started beyond the tree and the screen's port.
struct ServiceStart {
  std::vector<std::string> environment;  // more NAME=value entries
  // In a network namespace of its own (when the test may make one), so that
  // its web port 5123 is its own whatever else runs on the machine.
  bool own_network = false;
};

class ServiceProcess {
 public:
  ServiceProcess(const ServiceTree& tree, const std::string& port, const ServiceStart& start = {});
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::string output() const;
  // Waits until the output holds text (after `from` bytes); returns the offset
  // just past it. Throws std::runtime_error on the timeout.
  std::size_t wait_for_output(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                              std::size_t from = 0) const;
  void signal(int signum) const;
  // The exit status, or throws on the timeout.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool running();

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
  std::filesystem::path log_;
};

}  // namespace cs::test
