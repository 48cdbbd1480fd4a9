// Under wine: the Windows statistics readers give sane figures, the bridge
// client talks to a stand-in bridge through real pipes (answers, a hang, a
// death), and two collector cycles with the stand-in beside this program
// (as casescreen-hwbridge.exe) publish the Windows tables, AIDA64's sensors
// from a block this program publishes the way AIDA64 does.
//   collector_check.exe FAKE_BRIDGE.exe DATA_DIR
// Prints one line per check and OK at the end.
#include "aida64_publish.h"
#include "platform/os_counters.h"
#include "service/progress.h"
#include "telemetry/collector_host.h"
#include "telemetry/collector_loop.h"
#include "telemetry/hardware_bridge_client.h"
#include "telemetry/published_settings.h"
#include "telemetry/remote_registry.h"
#include "telemetry/telemetry_store.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace cs;

int failures = 0;

void check(bool ok, const std::string& what) {
  std::cout << (ok ? "ok: " : "FAILED: ") << what << std::endl;
  if (!ok) ++failures;
}

void os_counters() {
  const platform::CpuTimes before = platform::read_cpu_times();
  std::this_thread::sleep_for(300ms);
  const platform::CpuTimes after = platform::read_cpu_times();
  const double cpu = platform::cpu_percent_between(before, after);
  check(after.fields.size() == 10 && after.fields[3] >= before.fields[3], "CPU times go forward");
  check(cpu >= 0 && cpu <= 100, "CPU load " + std::to_string(cpu));
  const Json mem = platform::read_virtual_memory();
  check(mem.at("total").get<double>() > 0 && mem.at("percent").get<double>() > 0 &&
            mem.at("percent").get<double>() <= 100,
        "memory " + mem.dump());
  const platform::NetIoCounters io = platform::read_net_io_counters();
  const platform::NetIfStatsMap stats = platform::read_net_if_stats();
  const platform::NetAddrMap addrs = platform::read_net_if_addrs();
  check(stats.size() == addrs.size(), "network: " + std::to_string(stats.size()) + " adapters, " +
                                          std::to_string(io.bytes_recv) + " bytes received");
  for (const auto& [name, list] : addrs) {
    for (const platform::NetAddress& a : list) std::cout << "  " << name << " " << a.family << " " << a.address << " " << a.netmask << "\n";
  }
  const std::vector<platform::Partition> parts = platform::read_disk_partitions();
  check(!parts.empty(), "drives: " + std::to_string(parts.size()));
  if (!parts.empty()) {
    const platform::DiskUsage u = platform::read_disk_usage("/", parts[0].mountpoint);
    check(u.total > 0 && u.used + u.free == u.total && u.percent >= 0 && u.percent <= 100,
          parts[0].mountpoint + " " + parts[0].fstype + " " + std::to_string(u.total) + " bytes");
  }
  check(platform::count_processes() > 0, "processes");
}

telemetry::BridgeSettings quick(const std::string& exe, const std::string& mode) {
  telemetry::BridgeSettings s;
  s.argv = {exe, mode};
  s.start_limit = 20s;
  s.answer_limit = 1500ms;
  s.first_backoff = 200ms;
  s.stop_grace = 500ms;
  return s;
}

void bridge_client(const std::string& exe) {
  RepeatFilter notices;
  std::vector<std::string> messages;
  for (const char* mode : {"hang", "die"}) {
    telemetry::HardwareBridgeClient client(quick(exe, mode), notices, [&](const std::string& m) { messages.push_back(m); });
    check(client.request_tree() && client.tree().hardware.size() == 5, std::string(mode) + ": first tree");
    check(client.set_storage(false) && client.set_storage(true), std::string(mode) + ": storage switch");
    const auto start = std::chrono::steady_clock::now();
    const bool second = client.request_tree();
    const auto took = std::chrono::steady_clock::now() - start;
    check(!second && !client.running() && client.tree().hardware.size() == 5 && took < 5s,
          std::string(mode) + ": failure noticed, tree kept");
    check(!client.request_tree(), std::string(mode) + ": back-off");
    std::this_thread::sleep_for(300ms);
    check(client.request_tree(), std::string(mode) + ": started again");
  }
  check(!messages.empty() && messages[0] == "硬件监控初始化成功!", "start messages passed on");
}

// AIDA64's sensors; a later element with the same id wins.
const char* const kAida64Xml =
    "<sys><id>SCPUCLK</id><label>CPU Clock</label><value>3400</value></sys>"
    "<temp><id>TCPU</id><label>CPU</label><value>40</value></temp>"
    "<temp><id>TGPU</id><label>GPU</label><value></value></temp>"
    "<temp><id>TCPU</id><label>CPU</label><value>47</value></temp>";

void host_cycles(const std::string& data_dir) {
  HANDLE aida64 = publish_aida64_block(kAida64Xml);  // kept open while the cycles run
  check(aida64 != nullptr, "AIDA64 block published");
  const config::Paths paths = config::make_paths(data_dir, data_dir);
  config::ConfigStore config(paths, "check");
  const platform::ErrorLog error_log;
  const std::atomic<bool> is_running{true};
  const telemetry::PublishedSettings settings;
  telemetry::TelemetryStore telemetry;
  telemetry::RemoteSourceRegistry remote;
  service::ServiceProgress progress;
  const telemetry::CollectorState state{paths, config, error_log, is_running, settings, telemetry, remote, progress};
  telemetry::CollectorEnv env;
  env.resource_dir = data_dir;
  env.cpu_window = 0.3s;
  std::shared_ptr<telemetry::HostCollector> host = telemetry::collector_setup_host(state, env);
  telemetry::collector_cycle_host(state, env, *host);
  telemetry::collector_cycle_host(state, env, *host);
  const telemetry::TelemetryTables t = telemetry.snapshot_tables();
  check(t.libre_hardware_info && t.libre_hardware_info->contains("Cpu") &&
            t.libre_hardware_info->at("Storage").contains("All"),
        "libre_hardware_info");
  if (aida64 != nullptr) CloseHandle(aida64);
  check(t.aida64_info && *t.aida64_info == Json::parse(R"({"SCPUCLK":{"label":"CPU Clock","value":"3400"},)"
                                                       R"("TCPU":{"label":"CPU","value":"47"}})"),
        "aida64_info " + (t.aida64_info ? t.aida64_info->dump() : std::string("missing")));
  check(t.system_info_win != nullptr, "system_info_win published");
  if (!t.system_info_win) return;
  const Json& w = *t.system_info_win;
  std::cout << "  " << w.dump() << "\n";
  check(w.at("cpu_temperature") == 55 && w.at("gpu_temperature") == 50.5 && w.at("cpu_power") == 12.25 &&
            w.at("motherboard_temperature") == 41 && w.at("gpu_core") == 7 && w.at("memory_usage") == 42.5,
        "system_info_win values of an Intel machine");
  check(w.at("storage_ssd").size() == 1 && w.at("storage_ssd")[0].at("temperature") == 38 && t.storage_ssd &&
            t.storage_ssd->size() == 1,
        "disk lists");
  check(t.system_info && t.system_info->contains("mem") && t.system_info->contains("network") &&
            !t.system_info->contains("sensors"),
        "system_info");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: collector_check.exe FAKE_BRIDGE.exe DATA_DIR\n";
    return 2;
  }
  try {
    os_counters();
    bridge_client(argv[1]);
    host_cycles(argv[2]);
  } catch (const std::exception& e) {
    check(false, std::string("unexpected failure: ") + e.what());
  }
  if (failures == 0) std::cout << "OK" << std::endl;
  return failures == 0 ? 0 : 1;
}
