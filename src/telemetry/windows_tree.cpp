#include "telemetry/windows_tree.h"

#include "foundation/text_trim.h"
#include "foundation/value_text.h"

#include <cctype>
#include <string>

namespace cs::telemetry {

namespace {

// Sub-hardware deeper than this is left out.
constexpr int kMaxHardwareDepth = 8;

bool contains_any_case(std::string_view text, std::string_view word) {
  return lower_ascii(text).find(word) != std::string::npos;
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

// The reading of sensor type/name in one hardware entry; none when the entry
// lacks it or the monitor has no value for it.
const Json* reading(const Json& hardware, std::string_view type, std::string_view name) {
  const Json* sensors = member(hardware, type);
  const Json* value = sensors ? member(*sensors, name) : nullptr;
  return value && value->is_number() ? value : nullptr;
}

Json first_in_group(const Json& group, std::string_view type, std::string_view name) {
  if (group.is_object()) {
    for (const auto& [hardware_name, hardware] : group.items()) {
      if (const Json* v = reading(hardware, type, name)) return *v;
    }
  }
  return 0;
}

void store_sensors(const HardwareNode& node, Json& entry, int depth) {
  if (depth < kMaxHardwareDepth) {
    for (const HardwareNode& sub : node.sub) store_sensors(sub, entry, depth + 1);
  }
  for (const HardwareSensor& s : node.sensors) {
    Json& type = entry[s.type];
    if (!type.is_object()) type = Json::object();
    type[s.name] = s.value ? Json(*s.value) : Json(nullptr);
  }
}

MachineKind kind_of_group(std::string_view group) {
  if (group == "GpuIntel") return MachineKind::intel;
  if (group == "GpuAmd") return MachineKind::amd;
  return MachineKind::unknown;
}

bool is_ssd(std::string_view identifier) {
  const std::string id = lower_ascii(identifier);
  return id.find("nvme") != std::string::npos || id.find("pcie") != std::string::npos;
}

// The sensor "Temperature"; when that is missing or 0, the first sensor named
// like a temperature in each type named like one (a later type wins); 0 when none.
Json storage_temperature(const Json& entry) {
  if (const Json* t = reading(entry, "Temperature", "Temperature"); t && t->get<double>() != 0) return *t;
  Json found = 0;
  for (const auto& [type, sensors] : entry.items()) {
    if (!sensors.is_object() || !contains_any_case(type, "temperature")) continue;
    for (const auto& [name, value] : sensors.items()) {
      if (value.is_number() && contains_any_case(name, "temperature")) {
        found = value;
        break;
      }
    }
  }
  return found;
}

Json data_or_zero(const Json& entry, std::string_view name) {
  const Json* v = reading(entry, "Data", name);
  return v ? *v : Json(0);
}

// The disk lists of one storage cycle, built beside the kept ones.
struct StorageListing {
  Json ssd = Json::array();
  Json hdd = Json::array();
  double total = 0;
  double free = 0;
};

void add_storage(const HardwareNode& node, Json& entry, StorageListing& listing) {
  listing.total += data_or_zero(entry, "Total Space").get<double>();
  listing.free += data_or_zero(entry, "Free Space").get<double>();
  const bool ssd = is_ssd(node.identifier);
  entry["Type"] = ssd ? "ssd" : "hdd";
  const Json* used = reading(entry, "Load", "Used Space");
  Json disk = {{"path", ""},
               {"options", ""},
               {"model", node.name},
               {"type", ssd ? "ssd" : "hdd"},
               {"health", ""},
               {"temperature", storage_temperature(entry)},
               {"used", used ? *used : Json("")}};
  (ssd ? listing.ssd : listing.hdd).push_back(std::move(disk));
}

const Json& group_or_empty(const Json& tree, std::string_view name) {
  static const Json empty = Json::object();
  const Json* group = member(tree, name);
  return group ? *group : empty;
}

}  // namespace

std::optional<MachineSensors> machine_sensors(MachineKind kind) {
  switch (kind) {
    case MachineKind::intel:
      return MachineSensors{"GpuIntel", "Cpu", "Core Average", "CPU Package", "CPU Package"};
    case MachineKind::amd:
      return MachineSensors{"GpuAmd", "GpuAmd", "GPU VR SoC", "Core (Tctl/Tdie)", "Package"};
    case MachineKind::unknown:
      break;
  }
  return std::nullopt;
}

Json build_hardware_tree(const std::vector<HardwareNode>& hardware, WindowsTreeState& state,
                         RepeatFilter& notices) {
  Json tree = Json::object();
  std::optional<StorageListing> listing;
  for (const HardwareNode& node : hardware) {
    if (const MachineKind kind = kind_of_group(node.group); kind != MachineKind::unknown) state.machine = kind;
    Json& group = tree[node.group];
    if (!group.is_object()) group = Json::object();
    Json& entry = group[node.name];
    if (!entry.is_object()) entry = Json::object();
    store_sensors(node, entry, 0);
    if (node.group == "Storage") {
      if (!listing) listing.emplace();
      add_storage(node, entry, *listing);
    }
  }

  if (listing) {
    // Fresh lists each time: a list that a reader already holds stays as it was.
    state.storage_group = tree["Storage"];
    state.storage_ssd = std::move(listing->ssd);
    state.storage_hdd = std::move(listing->hdd);
    state.total_space = listing->total;
    state.free_space = listing->free;
  } else {
    tree["Storage"] = state.storage_group;
  }

  if (state.total_space > 0) {
    const double used = state.total_space - state.free_space;
    tree["Storage"]["All"] = {{"Total Capacity", bytes_to_storage(state.total_space)},
                              {"Used Capacity", bytes_to_storage(used)},
                              {"Used Space", used / state.total_space * 100}};
  } else {
    notices.say("Hardware数据获取错误: no storage capacity reported");
  }
  return tree;
}

bool storage_refresh_due(WindowsTreeState& state, WindowsTreeState::Clock::time_point now,
                         std::chrono::duration<double> every) {
  if (state.hard_start_time && now - *state.hard_start_time < every) return false;
  state.hard_start_time = now;
  return true;
}

Json get_cpu_temperature(const Json& group, std::string_view name) {
  return first_in_group(group, "Temperature", name);
}
Json get_cpu_power(const Json& group, std::string_view name) { return first_in_group(group, "Power", name); }
Json get_gpu_temperature(const Json& group, std::string_view name) {
  return first_in_group(group, "Temperature", name);
}
Json get_motherboard_temperature(const Json& group, std::string_view name) {
  return first_in_group(group, "Temperature", name);
}
Json get_gpu_core(const Json& group) { return first_in_group(group, "Load", "GPU Core"); }
Json get_gpu_power(const Json& group) { return first_in_group(group, "Power", "GPU Core"); }

Json get_memory_usage(const Json& memory) {
  const Json* hardware = member(memory, "Total Memory");
  const Json* v = hardware ? reading(*hardware, "Load", "Memory") : nullptr;
  return v ? *v : Json(0.0);
}

Json get_memory_temperature2(const Json& memory, std::string_view name) {
  const Json* hardware = member(memory, "Generic Memory");
  const Json* v = hardware ? reading(*hardware, "Temperature", name) : nullptr;
  return v ? *v : Json(0);
}

namespace {
Json first_speed(const Json& network_hardware, std::string_view name) {
  if (network_hardware.is_object()) {
    for (const auto& [type, sensors] : network_hardware.items()) {
      const Json* v = member(sensors, name);
      if (v && v->is_number()) return *v;
    }
  }
  return 0;
}
}  // namespace

Json get_net_download_speed(const Json& network_hardware) { return first_speed(network_hardware, "Download Speed"); }
Json get_net_upload_speed(const Json& network_hardware) { return first_speed(network_hardware, "Upload Speed"); }

Json system_info_win(const Json& tree, const WindowsTreeState& state, double cpu_percent, const Json& link) {
  const Json& cpu = group_or_empty(tree, "Cpu");
  const Json& memory = group_or_empty(tree, "Memory");
  const std::optional<MachineSensors> kind = machine_sensors(state.machine);

  Json cpu_temperature, cpu_power, gpu_temperature = 0, gpu_core = 0, gpu_power = 0;
  if (kind) {
    cpu_temperature = get_cpu_temperature(cpu, kind->cpu_temperature_sensor);
    cpu_power = get_cpu_power(cpu, kind->cpu_power_sensor);
    gpu_temperature = get_gpu_temperature(group_or_empty(tree, kind->gpu_temperature_group),
                                          kind->gpu_temperature_sensor);
    gpu_core = get_gpu_core(group_or_empty(tree, kind->gpu_group));
    gpu_power = get_gpu_power(group_or_empty(tree, kind->gpu_group));
  } else {
    // No GPU has told the machine kind: the CPU's own names tell it as well.
    const MachineSensors intel = *machine_sensors(MachineKind::intel);
    const MachineSensors amd = *machine_sensors(MachineKind::amd);
    cpu_temperature = get_cpu_temperature(cpu, intel.cpu_temperature_sensor);
    if (cpu_temperature == 0) cpu_temperature = get_cpu_temperature(cpu, amd.cpu_temperature_sensor);
    cpu_power = get_cpu_power(cpu, intel.cpu_power_sensor);
    if (cpu_power == 0) cpu_power = get_cpu_power(cpu, amd.cpu_power_sensor);
  }

  std::string ip = "NO";
  Json download = 0, upload = 0;
  if (link.is_object()) {
    if (const Json* address = member(link, "IP地址"); address && address->is_string()) ip = *address;
    const Json* name = member(link, "接口");
    const Json* hardware = name && name->is_string() ? member(group_or_empty(tree, "Network"), name->get<std::string>())
                                                      : nullptr;
    if (hardware) {
      download = get_net_download_speed(*hardware);
      upload = get_net_upload_speed(*hardware);
    }
  }

  return Json{{"motherboard_temperature", get_motherboard_temperature(group_or_empty(tree, "Motherboard"),
                                                                      "Temperature #1")},
              {"cpu_temperature", cpu_temperature},
              {"gpu_temperature", gpu_temperature},
              {"cpu_power", cpu_power},
              {"net_ip_address", ip},
              {"gpu_core", gpu_core},
              {"gpu_power", gpu_power},
              {"memory_usage", get_memory_usage(memory)},
              {"memory_Temperature", get_memory_temperature2(memory, "Average Temperature")},
              {"net_download_speed", download},
              {"net_upload_speed", upload},
              {"storage_ssd", state.storage_ssd},
              {"storage_hdd", state.storage_hdd},
              {"cpu_percent", cpu_percent}};
}

}  // namespace cs::telemetry
