// The Linux collector: sampling through the kernel's files, libsensors, the
// SMART tool and df, the Intel GPU monitor, RyzenAdj.
#include "telemetry/linux/host_collector.h"

#include "foundation/console.h"
#include "platform/kernel_readers.h"
#include "platform/os_counters.h"
#include "platform/privileges.h"
#include "power/linux/power_client.h"
#include "telemetry/machine_info.h"
#include "telemetry/network_rates.h"
#include "telemetry/snapshot.h"
#include "telemetry/storage_probes.h"
#include "telemetry/temperature_rules.h"

#include <fmt/format.h>

#include <thread>

namespace cs::telemetry {

namespace fs = std::filesystem;

std::shared_ptr<HostCollector> collector_setup_host(const CollectorState& state, const CollectorEnv& env) {
  auto host = std::make_shared<HostCollector>(env.root);
  HostCollector& cs = *host;
  const fs::path resources = collector_resource_dir(state, env);
  if (env.open_power && !cpuinfo(env.root)) {
    cs.power = power::open_power_profiles(resources);
    cs.isok_win_ring0x64 = cs.power->ready();
    state.telemetry.power_library_ready = cs.isok_win_ring0x64;
  }

  cs.sensors = std::make_unique<platform::LmSensors>(env.sensors_config);
  cs.lm_sensors_ok = cs.sensors->ok();

  cs.monitor = std::make_shared<IntelGpuMonitor>(state.error_log, fs::absolute(resources / "intel/intel_gpu_top"), env.root);
  cs.intel_monitor = cs.monitor->start_monitor();
  if (cs.intel_monitor) {
    std::lock_guard lock(state.telemetry.mutex);
    state.telemetry.gpu_monitor = cs.monitor;
  }
  return host;
}

namespace {

void probe_disks(const CollectorState& state, const CollectorEnv& env, HostCollector& cs) {
  const auto due = std::chrono::duration<double>(static_cast<double>(state.settings.disk_update_seconds.load()));
  const auto now = HostCollector::Clock::now();
  if (cs.hard_start_time && now - *cs.hard_start_time < due) return;
  cs.hard_start_time = now;
  // New lists: the published ones stay untouched until the table update.
  cs.storage_ssd = Json::array();
  cs.storage_hdd = Json::array();
  StorageProbeEnv probe{env.root, collector_resource_dir(state, env)};
  if (!platform::may_gain_privileges()) probe.smart_start = SmartToolStart::direct;
  probe.after_each_drive = [&state] { ++state.progress.collector_steps; };
  Json ssd = get_ssd_disk_temperature(probe);
  Json hdd = get_hdd_disk_temperature(probe);
  cs.storage_ssd = std::move(ssd);
  cs.storage_hdd = std::move(hdd);
  double total = 0, used = 0;
  for (const Json* list : {&cs.storage_ssd, &cs.storage_hdd}) {
    for (const Json& e : *list) {
      total += e.value("total size", 0.0);
      used += e.value("total used", 0.0);
    }
  }
  cs.all_total = total;
  cs.all_used = used;
}

// Every 5 seconds while RyzenAdj is ready; the time is set whether or not a
// mode was applied.
void timed_power_step(const CollectorState& state, HostCollector& cs) {
  if (!cs.isok_win_ring0x64 || !cs.power) return;
  const auto now = HostCollector::Clock::now();
  if (cs.hard_start_time2 && now - *cs.hard_start_time2 < std::chrono::seconds(5)) return;
  power::power_step(*cs.power, state.settings.power_mode.load(), state.settings.model_type.load());
  cs.hard_start_time2 = now;
}

}  // namespace

void collector_cycle_host(const CollectorState& state, const CollectorEnv& env, HostCollector& cs) {
  // 1-3: counters and CPU load around the sampling window, then the interfaces.
  const platform::KernelFiles& kernel = cs.kernel;
  const platform::NetIoByInterface io_before_each = platform::read_net_io_by_interface(kernel);
  const auto window_start = HostCollector::Clock::now();
  const platform::CpuTimes cpu_before = platform::read_cpu_times(kernel);
  if (env.cpu_window.count() > 0) std::this_thread::sleep_for(env.cpu_window);
  const platform::CpuTimes cpu_after = platform::read_cpu_times(kernel);
  const double cpu_percent = platform::cpu_percent_between(cpu_before, cpu_after);
  const platform::NetIoByInterface io_after_each = platform::read_net_io_by_interface(kernel);
  const double window = std::chrono::duration<double>(HostCollector::Clock::now() - window_start).count();
  const platform::NetIoCounters io_before = platform::sum_net_io(io_before_each);
  const platform::NetIoCounters io_after = platform::sum_net_io(io_after_each);
  publish_table(state, &TelemetryTables::network_rates, interface_rates(io_before_each, io_after_each, window));
  const platform::NetIfStatsMap stats = platform::read_net_if_stats(kernel);
  const platform::NetAddrMap& addrs = cs.addresses.addresses();

  // 4
  const Json link = check_network_links(stats, addrs);
  const std::string net_ip_address = link.is_object() ? link.at("IP地址").get<std::string>() : "NO";

  // 5
  const int memory_offset = std::uniform_int_distribution<int>(1, 8)(cs.random);

  // 6
  probe_disks(state, env, cs);

  // 7-8
  MachineTemperatures temps;
  std::optional<double> temp1;
  if (cs.lm_sensors_ok) {
    Json chips = Json::object();
    try {
      platform::LmSensors::Reading reading = cs.sensors->read();
      chips = std::move(reading.chips);
      temp1 = reading.temp1;
    } catch (const std::exception&) {
      chips = Json::object();
      temp1.reset();
    }
    publish_table(state, &TelemetryTables::sensors_data, std::move(chips));
  }

  // 9
  const auto now = SnapshotReadings::Clock::now();
  const platform::TemperatureMap platform_temps = platform::read_temperatures(
      kernel, cs.readings.temperature_inputs.get(now, [&] { return platform::find_temperature_inputs(env.root); }));
  if (platform_temps.empty()) {
    cs.notices.say("无法读取任何温度");
  } else {
    apply_temperature_rules(platform_temps, temps);
  }

  // 10
  const Json mem = platform::read_virtual_memory(kernel);

  // 11
  Json sections = get_snapshot_info(cpu_percent, io_before, io_after, mem, &platform_temps, stats, addrs,
                                    cs.all_total, cs.all_used, kernel, &cs.readings);
  {
    JsonSnapshot old = current_table(state, &TelemetryTables::system_info);
    publish_table(state, &TelemetryTables::system_info, merged_table(old, std::move(sections)));
  }

  // 12
  const ShownTemperatures shown = shown_temperatures(temps, memory_offset);

  // 13-14
  JsonSnapshot old_linux = current_table(state, &TelemetryTables::system_info_linux);
  Json gpu_core;
  if (cs.intel_monitor) {
    std::optional<GpuSample> sample = cs.monitor->get_latest_data(env.gpu_timeout);
    if (sample) {
      gpu_core = fmt::format("{:.2f}", sample->render_3d);
    } else if (old_linux && old_linux->contains("gpu_core")) {
      gpu_core = old_linux->at("gpu_core");  // no sample this cycle: keep the last load
    } else {
      gpu_core = "0.00";
    }
  } else {
    gpu_core = platform::get_amd_gpu_usage(
        kernel, cs.readings.gpu_busy_file.get(now, [&] { return platform::find_amd_gpu_busy_file(env.root); }));
  }

  Json linux_table = Json::object();
  linux_table["motherboard_temperature"] = temp1 ? Json(*temp1) : shown.board;
  linux_table["cpu_percent"] = cpu_percent;
  linux_table["net_upload_speed"] =
      static_cast<long long>(io_after.bytes_sent) - static_cast<long long>(io_before.bytes_sent);
  linux_table["net_download_speed"] =
      static_cast<long long>(io_after.bytes_recv) - static_cast<long long>(io_before.bytes_recv);
  linux_table["cpu_temperature"] = shown.cpu;
  linux_table["gpu_temperature"] = shown.gpu;
  linux_table["net_ip_address"] = net_ip_address;
  linux_table["gpu_core"] = gpu_core;
  linux_table["memory_usage"] = mem.at("percent");
  linux_table["memory_Temperature"] = shown.memory;
  linux_table["storage_ssd"] = cs.storage_ssd;
  linux_table["storage_hdd"] = cs.storage_hdd;
  {
    auto table = std::make_shared<const Json>(merged_table(old_linux, std::move(linux_table)));
    auto ssd = std::make_shared<const Json>(cs.storage_ssd);
    auto hdd = std::make_shared<const Json>(cs.storage_hdd);
    std::lock_guard lock(state.telemetry.mutex);
    state.telemetry.tables.system_info_linux = std::move(table);
    state.telemetry.tables.storage_ssd = std::move(ssd);
    state.telemetry.tables.storage_hdd = std::move(hdd);
  }

  // 15
  timed_power_step(state, cs);
}

}  // namespace cs::telemetry
