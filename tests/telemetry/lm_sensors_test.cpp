// libsensors itself reads /sys/class/hwmon. The checks that need chips run in
// a child process with a mount namespace of its own, where a fixture tree is
// bound over /sys/class; they are skipped where namespaces are not allowed, and
// fail when the child crashes, fails or has a sanitizer report.
#include "telemetry/collector_loop.h"
#include "telemetry/linux/host_collector.h"
#include "platform/sensor_chips.h"

#include "collector_parts.h"
#include "tool_rig.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cs::telemetry {
namespace {

using test::TempDir;
using test::write_text;
using test::write_tree;

TEST(LmSensors, MissingConfigurationMeansNoLibrary) {
  TempDir dir;
  platform::LmSensors sensors(dir / "sensors3.conf");
  EXPECT_FALSE(sensors.ok());
  platform::LmSensors::Reading r = sensors.read();
  EXPECT_EQ(r.chips, Json::object());
  EXPECT_FALSE(r.temp1.has_value());
}

enum class ChildEnd { kRan, kNoNamespace, kFailed };

struct SysClassRun {
  ChildEnd end = ChildEnd::kFailed;
  std::string out;     // what the body wrote
  std::string report;  // how the child ended and its standard error, when it failed
};

constexpr int kNoNamespaceStatus = 77;

// Runs body in a child whose /sys/class is the given tree, its standard error
// going to err_file. A child that could not make the namespace ends with its
// own status; any other end but a clean exit without a sanitizer report fails.
SysClassRun with_sys_class(const std::filesystem::path& tree, const std::filesystem::path& err_file,
                           const std::function<std::string()>& body) {
  SysClassRun run;
  int fds[2];
  if (::pipe(fds) != 0) {
    run.report = "no pipe";
    return run;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(1);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(tree.c_str(), "/sys/class", nullptr, MS_BIND, nullptr) != 0) {
      ::_exit(kNoNamespaceStatus);
    }
    std::string out;
    try {
      out = body();
    } catch (const std::exception& e) {
      out = std::string("failure: ") + e.what();
    }
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    run.report = "no child";
    return run;
  }
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const std::string err = std::filesystem::exists(err_file) ? test::read_text(err_file) : "";
  const bool sanitizer_report =
      err.find("Sanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespaceStatus) {
    run.end = ChildEnd::kNoNamespace;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !sanitizer_report) {
    run.end = ChildEnd::kRan;
  } else {
    run.report = (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                    : "ended by signal " + std::to_string(WTERMSIG(status))) +
                 "; standard error:\n" + err;
  }
  return run;
}

TEST(LmSensors, ChipsOfTheLibraryAndTheBoardTemperature) {
  TempDir dir;
  const std::filesystem::path cls = dir / "class";
  write_tree(cls, {{"hwmon/hwmon0/name", "acpitz\n"},
                   {"hwmon/hwmon0/temp1_input", "29000\n"},
                   {"hwmon/hwmon1/name", "nvme\n"},
                   {"hwmon/hwmon1/temp1_input", "38850\n"},
                   {"hwmon/hwmon1/temp1_label", "Composite\n"},
                   {"hwmon/hwmon1/temp2_input", "40000\n"},
                   {"hwmon/hwmon2/name", "it8613\n"},
                   {"hwmon/hwmon2/temp1_input", "33000\n"}});
  write_text(dir / "sensors3.conf", "# no chip statements\n");

  // The collector on the fixture machine, with libsensors reading the chips above.
  test::ToolRig rig;
  write_tree(rig.root, test::amd_machine());
  write_text(rig.dir / "Deriziz3.json", R"({"setup": {}})");
  SysClassRun run = with_sys_class(cls, dir / "child-stderr.txt", [&] {
    test::CollectorParts parts(rig.dir.path(), rig.resources, "pw");
    const CollectorState state = parts.collector();
    CollectorEnv env;
    env.root = rig.root;
    env.resource_dir = rig.resources;
    env.sensors_config = dir / "sensors3.conf";
    env.cpu_window = std::chrono::seconds(0);
    env.pause = std::chrono::seconds(0);
    env.change_directory = false;
    collector_start(state, env);
    std::shared_ptr<HostCollector> cs_host = collector_setup_host(state, env);
    HostCollector& cs = *cs_host;
    if (!cs.lm_sensors_ok) return std::string("libsensors not initialised");
    collector_cycle(state, env, cs);
    TelemetryTables t = parts.telemetry.snapshot_tables();
    Json both = Json::object();
    both["sensors_data"] = *t.sensors_data;
    both["linux"] = *t.system_info_linux;
    return both.dump();
  });
  if (run.end == ChildEnd::kNoNamespace) GTEST_SKIP() << "no mount namespace here";
  ASSERT_EQ(run.end, ChildEnd::kRan) << run.report;
  Json both = Json::parse(run.out);
  const Json& chips = both["sensors_data"];
  ASSERT_EQ(chips.size(), 3u) << run.out;
  std::vector<double> temp1s;
  for (const auto& [chip, features] : chips.items()) {
    if (chip.rfind("nvme", 0) == 0) {
      EXPECT_EQ(features, Json::parse(R"({"Composite": 38.85, "temp2": 40.0})")) << chip;
    } else {
      ASSERT_TRUE(features.contains("temp1")) << chip;
      temp1s.push_back(features["temp1"].get<double>());
    }
  }
  ASSERT_EQ(temp1s.size(), 2u);
  // The last chip's "temp1" wins over the board temperature of the hwmon rules.
  EXPECT_EQ(both["linux"]["motherboard_temperature"], temp1s.back());
}

}  // namespace
}  // namespace cs::telemetry
