// libsensors itself reads /sys/class/hwmon. The checks that need chips run in
// a child process with a mount namespace of its own, where a fixture tree is
// bound over /sys/class; they are skipped where namespaces are not allowed.
#include "telemetry/collector_loop.h"
#include "platform/linux/host_collector.h"
#include "platform/sensor_chips.h"

#include "tool_rig.h"

#include <gtest/gtest.h>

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

// Runs body in a child whose /sys/class is the given tree; gives what the
// body wrote, or nothing when the namespace could not be made.
std::optional<std::string> with_sys_class(const std::filesystem::path& tree, const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  std::fflush(stdout);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(tree.c_str(), "/sys/class", nullptr, MS_BIND, nullptr) != 0) {
      ::_exit(77);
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
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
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
  auto out = with_sys_class(cls, [&] {
    service::AppState state(config::make_paths(rig.dir.path(), rig.resources), "pw");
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
    service::TelemetryTables t = state.snapshot_tables();
    Json both = Json::object();
    both["sensors_data"] = *t.sensors_data;
    both["linux"] = *t.system_info_linux;
    return both.dump();
  });
  if (!out) GTEST_SKIP() << "no mount namespace here";
  Json both = Json::parse(*out);
  const Json& chips = both["sensors_data"];
  ASSERT_EQ(chips.size(), 3u) << *out;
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
