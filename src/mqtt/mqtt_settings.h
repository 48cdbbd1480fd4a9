#pragma once
// The MQTT settings of setup.mqtt in Deriziz3.json. A missing key means its
// default, so a file written before MQTT existed keeps working.
#include "foundation/json.h"
#include "foundation/outcome.h"

#include <string>

namespace cs::mqtt {

struct MqttSettings {
  bool enabled = false;
  std::string host;
  int port = 1883;
  std::string username;
  std::string password;
  bool tls = false;
  std::string discovery_prefix = "homeassistant";
  std::string base_topic;  // empty: "casescreen/<machine>"
  int interval = 10;       // seconds between two state messages

  bool operator==(const MqttSettings&) const = default;
};

inline constexpr int kMinInterval = 1;
inline constexpr int kMaxInterval = 3600;

// The settings of setup (its "mqtt" member); keys that are missing or of the
// wrong kind give their defaults.
MqttSettings mqtt_settings(const Json& setup);

// The stored form, every key written.
Json mqtt_settings_json(const MqttSettings& settings);

// A topic level made of the machine's name: lower case letters, digits, "_"
// and "-"; anything else becomes "_".
std::string topic_level(const std::string& name);

// base_topic, or "casescreen/<machine>" when it is empty.
std::string effective_base_topic(const MqttSettings& settings, const std::string& machine_name);

// Why a topic may not serve as a prefix (empty, a wildcard, a leading or
// trailing "/"), or "" when it may.
std::string topic_prefix_problem(const std::string& topic);

}  // namespace cs::mqtt
