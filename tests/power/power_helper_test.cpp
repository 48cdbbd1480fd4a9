#include "power/linux/power_client.h"
#include "power/linux/power_helper.h"

#include "platform/privileges.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace cs::power {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

sockaddr_un unix_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

int listen_at(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = unix_address(path);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
    throw std::runtime_error("cannot listen at " + path.string());
  }
  return fd;
}

// Sends bytes as one write (nothing at all when empty, then closes its side)
// and reads the answer until the helper closes the connection.
std::string exchange(const fs::path& socket, const std::string& bytes, bool close_after_sending = false) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = unix_address(socket);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "(no connection)";
  }
  if (!bytes.empty()) ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (close_after_sending) ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[256];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

// A resource directory with the recording stand-in library and a listening
// socket beside it.
struct PowerHelperFixture : testing::Test {
  TempDir dir;
  fs::path log = dir / "calls.log";
  fs::path socket = dir / "power.sock";
  int listen_fd = -1;

  void SetUp() override {
    setenv("RYZENADJ_FIXTURE_LOG", log.c_str(), 1);
    unsetenv("RYZENADJ_FIXTURE_RESULTS");
    unsetenv("RYZENADJ_FIXTURE_INIT_NULL");
    fs::copy_file(build_paths::power_library, dir / "libryzenadj.so");
    listen_fd = listen_at(socket);
  }
  void TearDown() override {
    if (listen_fd >= 0) ::close(listen_fd);
    unsetenv("RYZENADJ_FIXTURE_LOG");
    unsetenv("RYZENADJ_FIXTURE_RESULTS");
    unsetenv("RYZENADJ_FIXTURE_INIT_NULL");
  }
  PowerHelperRules rules(std::vector<uid_t> allowed = {::getuid()}) const {
    PowerHelperRules r;
    r.resource_dir = dir.path();
    r.allowed_users = std::move(allowed);
    r.idle = 400ms;
    r.request_time = 300ms;
    return r;
  }
  // The set calls recorded since the last look.
  std::vector<std::string> take_set_calls() {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(log, ec)) return out;
    std::istringstream in(test::read_text(log));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("set_", 0) == 0) out.push_back(line);
    }
    fs::remove(log);
    return out;
  }
};

TEST_F(PowerHelperFixture, AppliesTheVocabularyAndRefusesEverythingElse) {
  struct Case {
    std::string sent;
    std::string answer;
    std::vector<std::string> calls;
    bool close_after_sending = false;
  };
  const std::vector<std::string> none;
  const Case cases[] = {
      {"apply 0 1\n", "ok\n",
       {"set_stapm_limit ok 45000", "set_fast_limit ok 54000", "set_slow_limit ok 45000", "set_max_performance ok"}},
      {"apply 1 2\n", "ok\n",
       {"set_stapm_limit ok 65000", "set_fast_limit ok 70000", "set_slow_limit ok 65000", "set_max_performance ok"}},
      // The same request again is applied again: the helper keeps no state.
      {"apply 1 2\n", "ok\n",
       {"set_stapm_limit ok 65000", "set_fast_limit ok 70000", "set_slow_limit ok 65000", "set_max_performance ok"}},
      {"apply 5 2\n", "ok\n",
       {"set_stapm_limit ok 10000", "set_fast_limit ok 10000", "set_slow_limit ok 10000", "set_power_saving ok"}},
      {"apply 6 1\n", "error unknown power mode\n", none},
      {"apply -1 1\n", "error unknown power mode\n", none},
      {"apply 01 2\n", "error unknown power mode\n", none},
      {"apply 1 3\n", "error unknown model type\n", none},
      {"apply 1 0\n", "error unknown model type\n", none},
      {"apply 1 2 \n", "error unknown model type\n", none},
      {"apply 1  2\n", "error unknown model type\n", none},
      {"apply 1 2\r\n", "error unknown model type\n", none},
      {"apply 1\n", "error expected: apply <mode> <model>\n", none},
      {"APPLY 1 2\n", "error unknown request\n", none},
      {"reset 1 2\n", "error unknown request\n", none},
      {"\n", "error unknown request\n", none},
      {"apply 1 2\napply 2 2\n", "error one request per connection\n", none},
      {std::string(40, 'a'), "error request too long\n", none},
      {"apply 1 2      9\n", "error request too long\n", none},
      {"apply 1 2", "error no request\n", none, true},
      {"", "error no request in time\n", none},
  };
  std::thread helper([&] { serve_power_requests(listen_fd, rules()); });
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sent \"" << c.sent << "\"");
    EXPECT_EQ(exchange(socket, c.sent, c.close_after_sending), c.answer);
    EXPECT_EQ(take_set_calls(), c.calls);
  }
  helper.join();
}

TEST_F(PowerHelperFixture, ReportsTheLibrarysFailures) {
  setenv("RYZENADJ_FIXTURE_RESULTS", "set_fast_limit=-4,set_slow_limit=7", 1);
  std::thread helper([&] { serve_power_requests(listen_fd, rules()); });
  EXPECT_EQ(exchange(socket, "apply 3 1\n"), "error set_fast_limit 被SMU拒绝\n");
  // Every limit was still tried.
  EXPECT_EQ(take_set_calls().size(), 4u);
  helper.join();

  setenv("RYZENADJ_FIXTURE_INIT_NULL", "1", 1);
  std::thread without_library([&] { serve_power_requests(listen_fd, rules()); });
  EXPECT_EQ(exchange(socket, "apply 3 1\n"), "error RyzenAdj is not ready\n");
  without_library.join();
}

TEST_F(PowerHelperFixture, RefusesPeersThatAreNotAllowed) {
  std::thread helper([&] { serve_power_requests(listen_fd, rules({::getuid() + 1})); });
  EXPECT_EQ(exchange(socket, "apply 1 2\n"), "error not allowed\n");
  helper.join();
  EXPECT_TRUE(take_set_calls().empty());
}

TEST_F(PowerHelperFixture, ReturnsAfterTheIdleTimeAndNotBefore) {
  const auto start = std::chrono::steady_clock::now();
  std::thread helper([&] { serve_power_requests(listen_fd, rules()); });
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(exchange(socket, "apply 2 1\n"), "ok\n");  // within the idle time: served, and the wait starts again
  helper.join();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 650ms);
  EXPECT_LT(took, 3s);
}

// The helper program, started as systemd starts it: the listening socket as
// descriptor 3, LISTEN_FDS=1 and LISTEN_PID naming the program itself.
struct HelperProcess {
  pid_t pid = -1;
  HelperProcess(int listen_fd, const fs::path& resources, const std::string& idle_seconds) {
    const passwd* me = ::getpwuid(::getuid());
    const std::string user = me ? me->pw_name : "root";
    pid = ::fork();
    if (pid == 0) {
      ::dup2(listen_fd, 3);  // dup2 clears close-on-exec on the copy
      setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
      setenv("LISTEN_FDS", "1", 1);
      ::execl(build_paths::power_helper, "casescreen-power", resources.c_str(), user.c_str(), idle_seconds.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // The exit status, or -1 when it still runs after the timeout.
  int wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }
  ~HelperProcess() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

TEST_F(PowerHelperFixture, TheServicesClientTalksToTheHelperProgram) {
  setenv("RYZENADJ_FIXTURE_RESULTS", "set_power_saving=-1", 1);  // the program's environment from its start
  HelperProcess helper(listen_fd, dir.path(), "1");
  send_power_request(socket, PowerMode::performance, ModelType::second);
  EXPECT_EQ(take_set_calls(), (std::vector<std::string>{"set_stapm_limit ok 65000", "set_fast_limit ok 70000",
                                                        "set_slow_limit ok 65000", "set_max_performance ok"}));
  try {
    send_power_request(socket, PowerMode::watts20, ModelType::first);
    ADD_FAILURE() << "a failed limit was answered as applied";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "casescreen-power: set_power_saving 此家庭不支持");
  }
  EXPECT_EQ(take_set_calls(), (std::vector<std::string>{"set_stapm_limit ok 20000", "set_fast_limit ok 20000",
                                                        "set_slow_limit ok 20000", "set_power_saving ok"}));

  // A client that sends nothing is cut after 2 s, and the program then serves the next one.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(exchange(socket, ""), "error no request in time\n");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 4s);
  EXPECT_NO_THROW(send_power_request(socket, PowerMode::balance, ModelType::first));

  // Idle for a second: it exits, and a later request fails clearly.
  EXPECT_EQ(helper.wait_exit(5s), 0);
  try {
    send_power_request(socket, PowerMode::balance, ModelType::first, 500ms);
    ADD_FAILURE() << "answered with no helper";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("casescreen-power: "), std::string::npos) << e.what();
  }
}

TEST_F(PowerHelperFixture, TheProgramNeedsItsSocketFromSystemd) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    unsetenv("LISTEN_FDS");
    ::execl(build_paths::power_helper, "casescreen-power", dir.path().c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

// Only a process that can no longer gain rights sends its limits to the
// helper; the check runs in a child, since no_new_privs cannot be undone.
TEST_F(PowerHelperFixture, AConfinedServiceSendsItsLimitsToTheHelper) {
  TempDir no_library;
  const fs::path missing = dir / "missing.sock";
  // Free to gain rights: the library from the resource directory, helper or not.
  if (platform::may_gain_privileges()) EXPECT_FALSE(open_power_profiles(no_library.path(), socket)->ready());

  HelperProcess helper(listen_fd, dir.path(), "5");
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) ::_exit(10);
    if (open_power_profiles(no_library.path(), missing)->ready()) ::_exit(11);  // no socket: as before
    auto profiles = open_power_profiles(no_library.path(), socket);
    if (!profiles->ready()) ::_exit(12);
    profiles->kaishi_linux(PowerMode::performance, ModelType::first);
    if (profiles->applied_power_mode() != PowerMode::performance) ::_exit(13);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(take_set_calls(), (std::vector<std::string>{"set_stapm_limit ok 54000", "set_fast_limit ok 65000",
                                                        "set_slow_limit ok 54000", "set_max_performance ok"}));
}

}  // namespace
}  // namespace cs::power
