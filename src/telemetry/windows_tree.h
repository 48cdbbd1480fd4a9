#pragma once
// The Windows collector's hardware step: the hardware monitor's records become
// the tree libre_hardware_info (group -> hardware -> sensor type -> sensor ->
// value), the disk lists and their capacity summary, and the flat table
// system_info_win picked from the tree.
#include "foundation/json.h"
#include "foundation/repeat_filter.h"
#include "telemetry/hardware_nodes.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

namespace cs::telemetry {

// Decided by the last GPU hardware seen; kept from cycle to cycle.
enum class MachineKind { unknown, intel, amd };

// Where each machine kind keeps the values of the flat table.
struct MachineSensors {
  std::string_view gpu_group;
  std::string_view gpu_temperature_group;
  std::string_view gpu_temperature_sensor;
  std::string_view cpu_temperature_sensor;
  std::string_view cpu_power_sensor;
};
std::optional<MachineSensors> machine_sensors(MachineKind kind);

// What the hardware step keeps between cycles; owned by the collector.
struct WindowsTreeState {
  using Clock = std::chrono::steady_clock;
  MachineKind machine = MachineKind::unknown;
  std::optional<Clock::time_point> hard_start_time;  // last switch-on of the storage group
  // From the last cycle that saw storage hardware:
  Json storage_group = Json::object();  // its "Storage" group, without the summary
  Json storage_ssd = Json::array();     // disk entries
  Json storage_hdd = Json::array();
  double total_space = 0;  // summed "Total Space", gigabytes
  double free_space = 0;   // summed "Free Space", gigabytes
};

// The tree of one cycle. Sensors of sub-hardware and then the hardware's own
// go into the hardware's entry (a later sensor of the same type and name
// wins; a missing value is null). Storage hardware gets "Type" and replaces
// the disk lists; in a cycle without storage hardware the last "Storage"
// group is carried in. "All" summarises the capacities; when there is none to
// sum, "Hardware数据获取错误: " and the reason go through `notices` and the
// tree is given without it.
Json build_hardware_tree(const std::vector<HardwareNode>& hardware, WindowsTreeState& state,
                         RepeatFilter& notices);

// The storage timer, after the hardware step: true (switch the storage group
// on, and restart the timer) when it has never run or `every` has passed.
bool storage_refresh_due(WindowsTreeState& state, WindowsTreeState::Clock::time_point now,
                         std::chrono::duration<double> every);

// The first hardware of a group that has the sensor gives its value; 0 when none.
Json get_cpu_temperature(const Json& group, std::string_view name);
Json get_cpu_power(const Json& group, std::string_view name);
Json get_gpu_temperature(const Json& group, std::string_view name);
Json get_motherboard_temperature(const Json& group, std::string_view name);
Json get_gpu_core(const Json& group);
Json get_gpu_power(const Json& group);
// "Total Memory" / Load / "Memory" of the Memory group; 0.0 when missing.
Json get_memory_usage(const Json& memory);
// "Generic Memory" / Temperature / name of the Memory group; 0 when missing.
Json get_memory_temperature2(const Json& memory, std::string_view name);
// "Download Speed" ("Upload Speed") of one network hardware, from the first
// sensor type that has it; 0 when none.
Json get_net_download_speed(const Json& network_hardware);
Json get_net_upload_speed(const Json& network_hardware);

// The fourteen keys of system_info_win. `link` is what check_network_links
// gives (a record, or "NO"). A group the tree lacks gives 0 for its keys; with
// no machine kind yet the GPU keys are 0 and the CPU sensors of either kind
// are looked for.
Json system_info_win(const Json& tree, const WindowsTreeState& state, double cpu_percent, const Json& link);

}  // namespace cs::telemetry
