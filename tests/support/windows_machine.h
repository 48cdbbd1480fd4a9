#pragma once
// Windows machines as the hardware monitor reports them, and the tables the
// Windows collector publishes from them, for tests that read those tables.
#include "foundation/json.h"
#include "telemetry/hardware_nodes.h"
#include "telemetry/telemetry_store.h"
#include "telemetry/windows_tree.h"

#include <string>
#include <vector>

namespace cs::test {

using HardwareNodes = std::vector<telemetry::HardwareNode>;

// An NVMe drive with two temperatures, usage and capacities.
telemetry::HardwareNode nvme_drive();
// A SATA solid-state drive whose temperature type has no sensor named "Temperature".
telemetry::HardwareNode sata_ssd();
// A spinning disk with no temperature and no usage.
telemetry::HardwareNode hdd();
// An Intel desktop: board with a super-I/O chip, CPU, integrated GPU, memory,
// two network adapters (the second is the connected 以太网) and the three drives.
HardwareNodes intel_desktop_nodes();
// An AMD laptop: CPU, GPU and memory without a reading.
HardwareNodes amd_laptop_nodes();
// What check_network_links reports for the Intel machine's connected adapter.
Json ethernet_link();

// AIDA64's sensor block: its XML elements, NUL-padded as AIDA64 leaves it.
std::string aida64_element(const std::string& tag, const std::string& id, const std::string& label,
                           const std::string& value);
std::string aida64_block(const std::string& elements);

// The tables one Windows collector cycle publishes for `nodes`: the hardware
// tree, system_info_win with `cpu_percent` and `link`, the disk lists, and
// aida64_info as parsed from `aida64` (a block's bytes; empty: no table).
telemetry::TelemetryTables windows_tables(const HardwareNodes& nodes, double cpu_percent, const Json& link,
                                          const std::string& aida64 = "");

}  // namespace cs::test
