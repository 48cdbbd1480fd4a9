// One collector cycle without its sleeps, on this machine's /proc and /sys
// (with two hwmon chips added so that the temperature path runs), and the
// number of child processes a cycle starts with and without a due disk probe.
#include "telemetry/collector_loop.h"
#include "telemetry/linux/host_collector.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& text, bool executable = false) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
  if (executable) ::chmod(p.c_str(), 0755);
}

struct BenchMachine {
  fs::path dir;
  fs::path log;
  std::unique_ptr<cs::config::Paths> paths;
  std::unique_ptr<cs::config::ConfigStore> config;
  cs::platform::ErrorLog error_log;
  std::atomic<bool> is_running{true};
  cs::telemetry::PublishedSettings settings;
  cs::telemetry::TelemetryStore telemetry;
  cs::telemetry::RemoteSourceRegistry remote;
  cs::service::ServiceProgress progress;
  std::unique_ptr<cs::telemetry::CollectorState> state;
  cs::telemetry::CollectorEnv env;
  std::shared_ptr<cs::telemetry::HostCollector> host;

  BenchMachine() {
    dir = fs::temp_directory_path() / ("collector_bench_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const fs::path root = dir / "root";
    fs::create_directories(root / "sys/class");
    fs::create_directory_symlink("/proc", root / "proc");
    fs::create_directory_symlink("/sys/devices", root / "sys/devices");
    fs::create_directory_symlink("/sys/class/net", root / "sys/class/net");
    if (fs::exists("/sys/class/drm")) fs::create_directory_symlink("/sys/class/drm", root / "sys/class/drm");
    write(root / "sys/class/hwmon/hwmon0/name", "nvme\n");
    write(root / "sys/class/hwmon/hwmon0/temp1_input", "38850\n");
    write(root / "sys/class/hwmon/hwmon0/temp1_label", "Composite\n");
    write(root / "sys/class/hwmon/hwmon1/name", "k10temp\n");
    write(root / "sys/class/hwmon/hwmon1/temp1_input", "52125\n");
    write(root / "sys/class/hwmon/hwmon1/temp1_label", "Tctl\n");
    fs::create_directories(root / "sys/block/nvme0n1");

    // The three external tools, each noting its start in the log.
    log = dir / "children.log";
    const fs::path bin = dir / "bin";
    write(bin / "sudo", "#!/bin/sh\necho sudo >> \"" + log.string() + "\"\nexec \"$@\"\n", true);
    write(bin / "df",
          "#!/bin/sh\necho df >> \"" + log.string() +
              "\"\nif [ \"$1\" = -B1 ]; then\n"
              "  echo 'Filesystem 1B-blocks Used Available Use% Mounted on'\n"
              "  echo '/dev/nvme0n1p2 8000 2000 6000 25% /'\n"
              "else\n"
              "  echo 'Filesystem Mounted on Use%'\n  echo '/dev/nvme0n1p2 / 25%'\nfi\n",
          true);
    const fs::path resources = dir / "resources";
    // Started by sudo through exec, so it is no child of its own.
    write(resources / "bin/linux/smartctl", "#!/bin/sh\necho 'Temperature:                        38 Celsius'\n", true);
    ::setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);

    const fs::path data = dir / "data";
    write(data / "Deriziz3.json", R"({"setup": {"refresh": 1}})");
    paths = std::make_unique<cs::config::Paths>(cs::config::make_paths(data, resources));
    config = std::make_unique<cs::config::ConfigStore>(*paths, "pw");
    state = std::make_unique<cs::telemetry::CollectorState>(
        cs::telemetry::CollectorState{*paths, *config, error_log, is_running, settings, telemetry, remote, progress});
    env.root = root;
    env.resource_dir = resources;
    env.sensors_config = dir / "none.conf";
    env.cpu_window = std::chrono::seconds(0);
    env.pause = std::chrono::seconds(0);
    env.change_directory = false;
    env.open_power = false;
    cs::telemetry::collector_start(*state, env);
    host = cs::telemetry::collector_setup_host(*state, env);
  }
  ~BenchMachine() { fs::remove_all(dir); }

  std::size_t children() const {
    std::ifstream in(log);
    std::size_t n = 0;
    std::string line;
    while (std::getline(in, line)) ++n;
    return n;
  }
};

void BM_CollectorCycle(benchmark::State& st) {
  BenchMachine m;
  m.settings.disk_update_seconds = 1'000'000;
  cs::telemetry::collector_cycle(*m.state, m.env, *m.host);  // the first cycle probes the disks
  const std::size_t before = m.children();
  for (auto _ : st) cs::telemetry::collector_cycle(*m.state, m.env, *m.host);
  st.counters["children_per_cycle"] =
      benchmark::Counter(static_cast<double>(m.children() - before) / static_cast<double>(st.iterations()));
}
BENCHMARK(BM_CollectorCycle)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_CollectorCycleWithDiskProbe(benchmark::State& st) {
  BenchMachine m;
  m.settings.disk_update_seconds = 0;
  const std::size_t before = m.children();
  for (auto _ : st) cs::telemetry::collector_cycle(*m.state, m.env, *m.host);
  st.counters["children_per_cycle"] =
      benchmark::Counter(static_cast<double>(m.children() - before) / static_cast<double>(st.iterations()));
}
BENCHMARK(BM_CollectorCycleWithDiskProbe)->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
