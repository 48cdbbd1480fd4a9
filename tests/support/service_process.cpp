#include "support/service_process.h"
#include "support/build_paths.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace cs::test {

namespace fs = std::filesystem;

ServiceTree::ServiceTree() {
  fs::create_directories(resources() / "sys_img");
  fs::create_directories(resources() / "fonts");
  fs::create_directories(data());
  write_text(resources() / "install.json", R"({"initial_password": "135790"})");
  user = "cstest-" + root.path().filename().string();
}

void ServiceTree::write_shipped_config(const Json& config) const {
  write_text(resources() / "Deriziz3_linux.json", config.dump(2));
}

void ServiceTree::write_config(const Json& config) const { write_text(data() / "Deriziz3.json", config.dump(2)); }

Json config_with_panels(const Json& diy, const std::string& switch_time) {
  Json config = Json::parse(R"({
    "credentials": {"username": "admin", "password": "135790"},
    "setup": {"type": 1, "offDisplay": true, "controlParams": true, "controlDiskTemp": true, "language": 0,
              "switchTime": "5", "operationMode": 0, "theme": 0, "customPanel": false, "diskUpdate": 300,
              "ha_url": "", "ha_token": "", "refresh": 1}})");
  config["setup"]["switchTime"] = switch_time;
  config["mianban"] = Json::array();
  for (std::size_t i = 0; i < diy.size(); ++i) config["mianban"].push_back(i + 1);
  config["diy"] = diy;
  return config;
}

ServiceProcess::ServiceProcess(const ServiceTree& tree, const std::string& port, const ServiceStart& start) {
  log_ = tree.root / ("service-" + std::to_string(::time(nullptr)) + "-" + std::to_string(::getpid()) + ".log");
  std::vector<std::string> env_text = {"CONFIG_PATH=" + tree.data().string(), "CASESCREEN_PORT=" + port,
                                       "USER=" + tree.user, "LOGNAME=" + tree.user, "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  env_text.insert(env_text.end(), start.environment.begin(), start.environment.end());
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    if (::chdir(tree.resources().c_str()) != 0) ::_exit(127);
    if (start.own_network && ::unshare(CLONE_NEWNET) != 0) ::_exit(126);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(build_paths::service_binary), nullptr};
    ::execve(build_paths::service_binary, argv, envp.data());
    ::_exit(127);
  }
}

ServiceProcess::~ServiceProcess() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string ServiceProcess::output() const {
  std::ifstream in(log_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t ServiceProcess::wait_for_output(const std::string& text, std::chrono::milliseconds timeout,
                                            std::size_t from) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    std::string out = output();
    if (from <= out.size()) {
      auto pos = out.find(text, from);
      if (pos != std::string::npos) return pos + text.size();
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("service never printed \"" + text + "\"; its output:\n" + out);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void ServiceProcess::signal(int signum) const { ::kill(pid_, signum); }

bool ServiceProcess::running() {
  if (exited_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    exited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

int ServiceProcess::wait_exit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("service did not exit");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

}  // namespace cs::test
