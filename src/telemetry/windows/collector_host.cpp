// The Windows collector: the hardware monitor through its bridge process, the
// system's CPU, memory and network statistics, and the tables built from them.
#include "telemetry/collector_host.h"

#include "foundation/console.h"
#include "foundation/repeat_filter.h"
#include "platform/child_process.h"
#include "platform/host_startup.h"
#include "platform/os_counters.h"
#include "platform/shared_memory.h"
#include "platform/windows/host_windows.h"
#include "telemetry/aida64_parse.h"
#include "telemetry/hardware_bridge_client.h"
#include "telemetry/snapshot.h"
#include "telemetry/windows_tree.h"

#include <thread>

namespace cs::telemetry {

namespace fs = std::filesystem;

struct HostCollector {
  RepeatFilter notices;  // per-cycle messages, printed once then counted
  WindowsTreeState tree_state;
  std::unique_ptr<HardwareBridgeClient> bridge;
};

namespace {

constexpr const char* kBridgeExe = "casescreen-hwbridge.exe";
constexpr const char* kPawnIoSetup = "PawnIO_setup.exe";

// The driver the monitor reads some sensors through; its installer asks the
// owner and may take long.
void install_pawnio(const fs::path& resources) {
  if (platform::check_pawnio_installed()) {
    say("已安装PawnIO");
    return;
  }
  say("未安装PawnIO,准备安装");
  const fs::path setup = resources / kPawnIoSetup;
  std::error_code ec;
  if (!fs::exists(setup, ec)) {
    say("PawnIO安装文件未找到");
    return;
  }
  platform::run_program({setup.string(), "-install"}, {std::chrono::minutes(30), 1 << 16}, platform::ChildStream::Null,
                        platform::ChildStream::Null);
}

// New AIDA64 sensors are added or replace the old ones; none is removed.
void merge_aida64(const CollectorState& state, RepeatFilter& notices) {
  const platform::SharedMemoryBytes block = platform::read_shared_memory(kAida64BlockName, kAida64ReadSize);
  if (block.state == platform::SharedMemoryState::Failed) {
    notices.say("AIDA64 读取失败: " + block.error);
    return;
  }
  if (block.state == platform::SharedMemoryState::Absent) return;
  Json sensors = parse_aida64_data2(block.bytes, notices);
  if (sensors.empty()) return;
  JsonSnapshot old = current_table(state, &TelemetryTables::aida64_info);
  Json merged = old ? *old : Json::object();
  for (auto& [id, entry] : sensors.items()) merged[id] = std::move(entry);
  publish_table(state, &TelemetryTables::aida64_info, std::move(merged));
}

}  // namespace

std::shared_ptr<HostCollector> collector_setup_host(const CollectorState& state, const CollectorEnv& env) {
  say("windows");
  auto host = std::make_shared<HostCollector>();
  const fs::path resources = collector_resource_dir(state, env);
  install_pawnio(resources);
  // The monitor library is a .NET assembly with a driver below it: it lives in
  // a process of its own beside the service, so that its crash or hang costs
  // only its values.
  BridgeSettings bridge;
  bridge.argv = {(platform::executable_path().parent_path() / kBridgeExe).string(), "--library-dir",
                 resources.string()};
  const platform::ErrorLog& log = state.error_log;
  host->bridge = std::make_unique<HardwareBridgeClient>(bridge, host->notices, [&log](const std::string& line) {
    say(line);
    log.write(line, "");
  });
  return host;
}

void collector_cycle_host(const CollectorState& state, const CollectorEnv& env, HostCollector& host) {
  // 1-2: the hardware tree, published also when it could be built only in part.
  Json tree = Json::object();
  try {
    host.bridge->request_tree();
    tree = build_hardware_tree(host.bridge->tree().hardware, host.tree_state, host.notices);
  } catch (const std::exception& e) {
    host.notices.say(std::string("Hardware数据获取错误: ") + e.what());
  }
  publish_table(state, &TelemetryTables::libre_hardware_info, tree);

  // 3: counters and CPU load around the sampling window, then the interfaces.
  const platform::NetIoCounters io_before = platform::read_net_io_counters();
  const platform::CpuTimes cpu_before = platform::read_cpu_times();
  if (env.cpu_window.count() > 0) std::this_thread::sleep_for(env.cpu_window);
  const platform::CpuTimes cpu_after = platform::read_cpu_times();
  const double cpu_percent = platform::cpu_percent_between(cpu_before, cpu_after);
  const platform::NetIoCounters io_after = platform::read_net_io_counters();
  const platform::NetIfStatsMap stats = platform::read_net_if_stats();
  const platform::NetAddrMap addrs = platform::read_net_if_addrs();
  const Json link = check_network_links(stats, addrs);

  // 4: the storage hardware is read only in the cycle after its switch-on.
  const auto every = std::chrono::duration<double>(static_cast<double>(state.settings.disk_update_seconds.load()));
  host.bridge->set_storage(storage_refresh_due(host.tree_state, WindowsTreeState::Clock::now(), every));

  // 5
  {
    auto flat = std::make_shared<const Json>(system_info_win(tree, host.tree_state, cpu_percent, link));
    auto ssd = std::make_shared<const Json>(host.tree_state.storage_ssd);
    auto hdd = std::make_shared<const Json>(host.tree_state.storage_hdd);
    std::lock_guard lock(state.telemetry.mutex);
    state.telemetry.tables.system_info_win = std::move(flat);
    state.telemetry.tables.storage_ssd = std::move(ssd);
    state.telemetry.tables.storage_hdd = std::move(hdd);
  }

  // 6: the snapshot, without temperatures and disk totals.
  const Json mem = platform::read_virtual_memory();
  Json sections =
      get_snapshot_info(cpu_percent, io_before, io_after, mem, nullptr, stats, addrs, std::nullopt, std::nullopt);
  JsonSnapshot old = current_table(state, &TelemetryTables::system_info);
  Json merged = old ? *old : Json::object();
  for (auto& [name, list] : sections.items()) merged[name] = std::move(list);
  publish_table(state, &TelemetryTables::system_info, std::move(merged));

  // 7
  merge_aida64(state, host.notices);
}

}  // namespace cs::telemetry
