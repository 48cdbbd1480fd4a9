// What Home Assistant is shown and what it may ask: the state document, the
// discovery configs built from it, the settings' defaults and the commands.
#include "mqtt/commands.h"
#include "mqtt/entities.h"
#include "mqtt/mqtt_settings.h"

#include <gtest/gtest.h>

#include <regex>

namespace cs::mqtt {
namespace {

telemetry::TelemetryTables tables_with(const Json& flat, const Json& ssd = Json::array()) {
  telemetry::TelemetryTables t;
  t.system_info_linux = std::make_shared<const Json>(flat);
  t.storage_ssd = std::make_shared<const Json>(ssd);
  t.storage_hdd = std::make_shared<const Json>(Json::array());
  return t;
}

const Json kSetup = {{"offDisplay", true}, {"theme", 2}, {"customPanel", false}, {"switchTime", "7"},
                     {"operationMode", 1}};

const DeviceFacts kDevice{"casescreen_0123abcd", "Mini PC", "1.2.3", false};

// The member of state a "{{ value_json.KEY }}" template reads.
const Json* templated(const Json& config, const Json& state) {
  static const std::regex form(R"(\{\{ value_json\.([a-z0-9_\-]+) \}\})");
  std::smatch m;
  const std::string text = config.at("value_template").get<std::string>();
  if (!std::regex_match(text, m, form)) return nullptr;
  auto it = state.find(m.str(1));
  return it == state.end() ? nullptr : &*it;
}

TEST(MqttState, HoldsTheValuesThisMachineHasAndNothingElse) {
  const Json flat = {{"cpu_percent", 12.5}, {"gpu_core", "3.50"},        {"memory_usage", 40},
                     {"net_upload_speed", 1000}, {"net_download_speed", 0}, {"cpu_temperature", "N/A"}};
  const Json ssd = Json::array({{{"device", "/dev/nvme0n1"}, {"temperature", 41}, {"used", 12.25}},
                                {{"device", "/dev/nvme1n1"}, {"used", 3}}});
  const Json state = state_document(tables_with(flat, ssd), platform::HostSystem::linux_host, kSetup, false);
  EXPECT_EQ(state["cpu_load"], 12.5);
  EXPECT_EQ(state["gpu_load"], 3.5) << "a numeric text is a number";
  EXPECT_EQ(state["network_down"], 0) << "zero is a value";
  EXPECT_FALSE(state.contains("cpu_temperature")) << "a text that is no number is missing";
  EXPECT_FALSE(state.contains("gpu_temperature")) << "a key the table lacks is missing";
  EXPECT_EQ(state["disk_nvme0n1_temperature"], 41);
  EXPECT_EQ(state["disk_nvme0n1_used"], 12.25);
  EXPECT_FALSE(state.contains("disk_nvme1n1_temperature"));
  EXPECT_EQ(state["disk_nvme1n1_used"], 3);
  EXPECT_EQ(state["screen"], "ON");
  EXPECT_EQ(state["theme"], "Interstellar");
  EXPECT_EQ(state["switch_time"], 7);
  EXPECT_FALSE(state.contains("power_mode")) << "no power library, no power mode";

  const Json with_power = state_document(tables_with(flat), platform::HostSystem::linux_host, kSetup, true);
  EXPECT_EQ(with_power["power_mode"], "Performance");
  Json custom = kSetup;
  custom["customPanel"] = true;
  custom["switchTime"] = "soon";
  const Json shown = state_document(tables_with(flat), platform::HostSystem::linux_host, custom, false);
  EXPECT_EQ(shown["theme"], kCustomPanelsName);
  EXPECT_FALSE(shown.contains("switch_time")) << "a switch time the loop would not take is not shown";
}

TEST(MqttState, WindowsTablesGiveTheirValuesAndDisksByModel) {
  // The Windows table and disk entries as the hardware monitor's tree gives them:
  // no device path, the model's name, "" for a value the monitor lacks.
  telemetry::TelemetryTables t;
  t.system_info_win = std::make_shared<const Json>(Json{{"cpu_percent", 6.5}, {"memory_usage", 42.5}});
  t.system_info_linux = std::make_shared<const Json>(Json{{"cpu_percent", 99}});
  t.storage_ssd = std::make_shared<const Json>(Json::array(
      {{{"path", ""}, {"model", "Samsung SSD 980"}, {"temperature", 38.0}, {"used", 75.0}},
       {{"path", ""}, {"model", "Samsung SSD 980"}, {"temperature", 36.0}, {"used", ""}}}));
  t.storage_hdd = std::make_shared<const Json>(Json::array(
      {{{"path", ""}, {"model", "WDC WD40"}, {"temperature", 30.0}, {"used", 10.0}}, {{"path", ""}, {"model", ""}}}));
  const Json state = state_document(t, platform::HostSystem::windows_host, kSetup, false);
  EXPECT_EQ(state["cpu_load"], 6.5) << "the Windows table, not the Linux one";
  EXPECT_EQ(state["memory_used"], 42.5);
  EXPECT_EQ(state["disk_samsung_ssd_980_temperature"], 38.0);
  EXPECT_EQ(state["disk_samsung_ssd_980_used"], 75.0);
  EXPECT_EQ(state["disk_samsung_ssd_980_2_temperature"], 36.0) << "a second drive of one model keeps its own";
  EXPECT_FALSE(state.contains("disk_samsung_ssd_980_2_used"));
  EXPECT_EQ(state["disk_wdc_wd40_used"], 10.0);
  int disk_values = 0;
  for (const auto& [key, value] : state.items()) disk_values += key.rfind("disk_", 0) == 0;
  EXPECT_EQ(disk_values, 5) << "an entry without a name gives nothing";

  const std::vector<Publication> configs = discovery_messages("homeassistant", DeviceTopics{"casescreen/pc"}, kDevice, state);
  std::set<std::string> topics;
  for (const Publication& p : configs) topics.insert(p.topic);
  EXPECT_TRUE(topics.count("homeassistant/sensor/casescreen_0123abcd/disk_samsung_ssd_980_2_temperature/config"));
  EXPECT_TRUE(topics.count("homeassistant/sensor/casescreen_0123abcd/disk_wdc_wd40_used/config"));
}

TEST(MqttDiscovery, EveryConfigIsCompleteAndItsTemplateReadsItsValue) {
  const Json flat = {{"cpu_percent", 12.5}, {"cpu_temperature", 55}, {"gpu_core", "3.50"}, {"gpu_temperature", 48},
                     {"memory_usage", 40},  {"net_upload_speed", 1000}, {"net_download_speed", 20}};
  const Json ssd = Json::array({{{"device", "/dev/nvme0n1"}, {"temperature", 41}, {"used", 12.25}}});
  const Json state = state_document(tables_with(flat, ssd), platform::HostSystem::linux_host, kSetup, true);
  const DeviceTopics topics{"casescreen/mini"};
  const std::vector<Publication> configs = discovery_messages("homeassistant", topics, kDevice, state);

  std::map<std::string, int> components;
  std::set<std::string> unique_ids;
  for (const Publication& p : configs) {
    SCOPED_TRACE(p.topic);
    EXPECT_TRUE(p.retain);
    static const std::regex topic(R"(homeassistant/(sensor|switch|select|number|button)/casescreen_0123abcd/[a-z0-9_]+/config)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(p.topic, m, topic));
    const std::string component = m.str(1);
    ++components[component];
    const Json c = Json::parse(p.payload);
    EXPECT_TRUE(unique_ids.insert(c.at("unique_id").get<std::string>()).second) << "unique ids differ";
    EXPECT_EQ(c.at("availability_topic"), "casescreen/mini/availability");
    EXPECT_EQ(c.at("device").at("identifiers"), Json::array({"casescreen_0123abcd"}));
    EXPECT_EQ(c.at("device").at("name"), "Mini PC");
    EXPECT_EQ(c.at("device").at("sw_version"), "1.2.3");
    if (component == "button") {
      EXPECT_EQ(c.at("command_topic"), "casescreen/mini/next_panel/press");
      continue;
    }
    EXPECT_EQ(c.at("state_topic"), "casescreen/mini/state");
    const Json* value = templated(c, state);
    ASSERT_NE(value, nullptr) << c.at("value_template");
    if (component == "sensor") {
      EXPECT_TRUE(value->is_number());
      EXPECT_EQ(c.at("state_class"), "measurement");
      EXPECT_FALSE(c.at("unit_of_measurement").get<std::string>().empty());
    } else {
      EXPECT_EQ(c.at("command_topic").get<std::string>().rfind("casescreen/mini/", 0), 0u);
    }
    if (component == "select") {
      const Json& options = c.at("options");
      EXPECT_NE(std::find(options.begin(), options.end(), *value), options.end()) << "the state is one of the options";
    }
    if (component == "number") {
      EXPECT_TRUE(value->is_number());
    }
  }
  EXPECT_EQ(components["sensor"], 9) << "seven measurements and two for the disk";
  EXPECT_EQ(components["switch"], 1);
  EXPECT_EQ(components["select"], 2) << "theme and power mode";
  EXPECT_EQ(components["number"], 1);
  EXPECT_EQ(components["button"], 1);

  // Device classes where Home Assistant defines them.
  for (const Publication& p : configs) {
    const Json c = Json::parse(p.payload);
    const std::string id = c.at("unique_id");
    if (id.find("temperature") != std::string::npos) {
      EXPECT_EQ(c.at("device_class"), "temperature") << id;
    } else if (id.find("network") != std::string::npos) {
      EXPECT_EQ(c.at("device_class"), "data_rate") << id;
    } else if (id.find("load") != std::string::npos) {
      EXPECT_FALSE(c.contains("device_class")) << id;
    }
  }

  // A machine without values announces only its controls.
  const Json bare = state_document(telemetry::TelemetryTables{}, platform::HostSystem::linux_host, kSetup, false);
  std::vector<std::string> bare_topics;
  for (const Publication& p : discovery_messages("homeassistant", topics, kDevice, bare)) bare_topics.push_back(p.topic);
  EXPECT_EQ(bare_topics.size(), 4u) << "screen, theme, switch time, next panel";
}

TEST(MqttSettings, MissingOrWrongKeysGiveTheirDefaults) {
  const MqttSettings none = mqtt_settings(Json::object());
  EXPECT_EQ(none, MqttSettings{});
  EXPECT_FALSE(none.enabled);
  EXPECT_EQ(none.port, 1883);
  EXPECT_EQ(none.discovery_prefix, "homeassistant");
  EXPECT_EQ(none.interval, 10);
  const MqttSettings odd = mqtt_settings(
      Json::parse(R"({"mqtt": {"enabled": true, "host": "broker", "port": 70000, "interval": "5", "tls": "yes"}})"));
  EXPECT_TRUE(odd.enabled);
  EXPECT_EQ(odd.host, "broker");
  EXPECT_EQ(odd.port, 1883);
  EXPECT_EQ(odd.interval, 10);
  EXPECT_FALSE(odd.tls);
  EXPECT_EQ(mqtt_settings(Json::object({{"mqtt", mqtt_settings_json(odd)}})), odd) << "the stored form reads back";

  EXPECT_EQ(effective_base_topic(none, "Mini PC.local"), "casescreen/mini_pc_local");
  for (const char* bad : {"", "a/+/b", "a/#", "/a", "a/"}) EXPECT_NE(topic_prefix_problem(bad), "") << bad;
  EXPECT_EQ(topic_prefix_problem("home/assistant"), "");
}

TEST(MqttCommands, ValidPayloadsBecomeSettingsAndOthersAreRefused) {
  struct Case {
    const char* topic;
    const char* payload;
    const char* changes;  // nullptr: refused
  };
  const Case cases[] = {
      {"screen/set", "ON", R"({"offDisplay": true})"},
      {"screen/set", "OFF", R"({"offDisplay": false})"},
      {"screen/set", "on", nullptr},
      {"theme/set", "Cyberpunk", R"({"theme": 1, "customPanel": false})"},
      {"theme/set", "Custom panels", R"({"customPanel": true})"},
      {"theme/set", "Neon", nullptr},
      {"switch_time/set", "12", R"({"switchTime": "12"})"},
      {"switch_time/set", "12.0", R"({"switchTime": "12"})"},
      {"switch_time/set", "0", nullptr},
      {"switch_time/set", "604801", nullptr},
      {"switch_time/set", "1.5", nullptr},
      {"switch_time/set", "", nullptr},
      {"power_mode/set", "Quiet", R"({"operationMode": 2})"},
      {"power_mode/set", "Turbo", nullptr},
      {"next_panel/press", "PRESS", "{}"},
      {"next_panel/press", "", nullptr},
      {"volume/set", "3", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.topic) + " " + k.payload);
    Outcome<Command> c = read_command(k.topic, k.payload, true);
    if (k.changes == nullptr) {
      EXPECT_FALSE(c);
      EXPECT_NE(c.error(), "");
    } else {
      ASSERT_TRUE(c) << c.error();
      EXPECT_EQ(c.value().setup_changes, Json::parse(k.changes));
    }
  }
  EXPECT_FALSE(read_command("power_mode/set", "Quiet", false)) << "no power library, no power mode";
  const Outcome<Command> odd = read_command("theme/set", std::string("\x1b[2J\n", 5), true);
  EXPECT_EQ(odd.error().find('\x1b'), std::string::npos) << "control characters never reach the console";
}

}  // namespace
}  // namespace cs::mqtt
