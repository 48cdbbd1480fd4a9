#pragma once
// What the machine shows Home Assistant: the discovery configs (one retained
// message per entity) and the one state document their templates read.
#include "foundation/json.h"
#include "platform/host_system.h"
#include "telemetry/telemetry_store.h"

#include <string>
#include <vector>

namespace cs::mqtt {

// The device block's facts.
struct DeviceFacts {
  std::string identifier;  // stable, derived from the machine's id
  std::string name;        // the host name
  std::string version;     // the program's
  bool power_modes = false;  // the power library drives the processor
};

struct Publication {
  std::string topic;
  std::string payload;
  bool retain = false;
};

// The topics one device uses under its base topic.
struct DeviceTopics {
  std::string base;
  std::string state() const { return base + "/state"; }
  std::string availability() const { return base + "/availability"; }
  std::string command(const std::string& entity) const { return base + "/" + entity + "/set"; }
};

// The four built-in theme names and the custom panels entry, as the select offers them.
const std::vector<std::string>& theme_names();
inline constexpr const char* kCustomPanelsName = "Custom panels";
// The power modes' names, in the order of the settings page.
const std::vector<std::string>& power_mode_names();

// The state document: every value this machine has, by entity key. A value
// the machine lacks is not in it.
Json state_document(const telemetry::TelemetryTables& tables, platform::HostSystem system, const Json& setup,
                    bool power_modes);

// One retained config message per entity whose value is in state; the topic
// is <prefix>/<component>/<identifier>/<key>/config.
std::vector<Publication> discovery_messages(const std::string& discovery_prefix, const DeviceTopics& topics,
                                            const DeviceFacts& device, const Json& state);

}  // namespace cs::mqtt
