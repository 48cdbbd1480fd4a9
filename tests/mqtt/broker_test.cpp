// The service against a real mosquitto broker, with the test playing Home
// Assistant: discovery, states, commands seen on the emulator's screen and in
// Deriziz3.json, bad payloads, a broker that dies and comes back, a wrong password.
#include "config/setup_update.h"
#include "mqtt/reporter.h"
#include "support/emulator_process.h"
#include "support/mqtt_broker.h"
#include "support/png_fixture.h"
#include "support/service_process.h"
#include "support/web_fixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <regex>
#include <thread>

namespace cs::mqtt {
namespace {

namespace fs = std::filesystem;
using test::EmulatorProcess;
using test::MqttBroker;
using test::MqttClient;
using test::ServiceProcess;
using test::ServiceTree;
using Topics = std::map<std::string, std::string>;

constexpr const char* kBase = "casescreen/testbox";

Json panel(const std::string& img) {
  return Json{{"id", img}, {"name", img}, {"type", 5}, {"checked", true}, {"img", img}, {"sensor", Json::array()}};
}

Json mqtt_setup(const MqttBroker& broker, int interval, const std::string& password) {
  return Json{{"enabled", true},       {"host", "127.0.0.1"},     {"port", broker.port()},
              {"username", broker.user}, {"password", password},    {"base_topic", kBase},
              {"interval", interval}};
}

// Four plain panels: red, blue (the default theme's), green, white (the second theme's).
void write_tree(const ServiceTree& tree, const Json& mqtt) {
  test::write_png(tree.resources() / "sys_img" / "red.png", 960, 376, 255, 0, 0);
  test::write_png(tree.resources() / "sys_img" / "blue.png", 960, 376, 0, 0, 255);
  test::write_png(tree.resources() / "sys_img" / "green.png", 960, 376, 0, 255, 0);
  test::write_png(tree.resources() / "sys_img" / "white.png", 960, 376, 255, 255, 255);
  Json config = test::config_with_panels(
      Json::array({panel("red.png"), panel("blue.png"), panel("green.png"), panel("white.png")}), "300");
  config["mianban"] = Json::array({1, 2});
  config["setup"]["mqtt"] = mqtt;
  tree.write_shipped_config(config);
  tree.write_config(config);
}

Json stored(const ServiceTree& tree) { return Json::parse(test::read_text(tree.data() / "Deriziz3.json")); }

// The first pixel of the emulator's frame buffer, RGB565 little-endian.
int first_pixel(const EmulatorProcess& emu) {
  const device::Bytes fb = emu.frame_buffer();
  return fb[0] | (fb[1] << 8);
}
constexpr int kRed = 0xF800, kBlue = 0x001F, kGreen = 0x07E0, kWhite = 0xFFFF;

// Waits until pred holds; on the timeout the service's output (when given) tells why.
template <typename Pred>
void wait_until(Pred pred, const std::string& what, std::chrono::milliseconds timeout = std::chrono::seconds(15),
                const ServiceProcess* svc = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("never happened: " + what + (svc ? "; the service's output:\n" + svc->output() : ""));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The configs of the device under the discovery prefix, by topic.
Topics discovery_configs(const Topics& topics) {
  Topics out;
  for (const auto& [topic, payload] : topics) {
    if (topic.rfind("homeassistant/", 0) == 0 && !payload.empty() && topic.size() > 7 &&
        topic.compare(topic.size() - 7, 7, "/config") == 0) {
      out[topic] = payload;
    }
  }
  return out;
}

// The longest gap between two frame ends the emulator saw, in milliseconds.
long long longest_frame_gap(const Json& stats, long long since_ms) {
  long long longest = 0;
  long long last = -1;
  for (const Json& t : stats.at("frame_end_ms")) {
    const long long ms = t.get<long long>();
    if (ms < since_ms) continue;
    if (last >= 0) longest = std::max(longest, ms - last);
    last = ms;
  }
  return longest;
}

TEST(MqttService, HomeAssistantSeesTheMachineAndDrivesItsScreen) {
  MqttBroker broker;
  MqttClient ha(broker);
  EmulatorProcess emu;
  ServiceTree tree;
  write_tree(tree, mqtt_setup(broker, 60, broker.password));
  ServiceProcess svc(tree, emu.device_path());

  // Discovery: retained configs, each complete, each template reading a number.
  const std::string state_topic = std::string(kBase) + "/state";
  Topics seen = ha.wait_until([&](const Topics& t) {
    return t.count(std::string(kBase) + "/availability") && t.at(std::string(kBase) + "/availability") == "online" &&
           t.count(state_topic) && Json::parse(t.at(state_topic)).contains("cpu_load") &&
           discovery_configs(t).size() >= 5;
  });
  const Json state = Json::parse(seen.at(state_topic));
  std::map<std::string, int> components;
  for (const auto& [topic, payload] : discovery_configs(seen)) {
    SCOPED_TRACE(topic);
    const std::string component = topic.substr(14, topic.find('/', 14) - 14);
    ++components[component];
    const Json c = Json::parse(payload);
    for (const char* key : {"name", "unique_id", "availability_topic", "device"}) EXPECT_TRUE(c.contains(key)) << key;
    EXPECT_EQ(c["availability_topic"], std::string(kBase) + "/availability");
    EXPECT_FALSE(c["device"]["identifiers"][0].get<std::string>().empty());
    if (component == "button") {
      EXPECT_TRUE(c.contains("command_topic"));
      continue;
    }
    ASSERT_EQ(c.value("state_topic", ""), state_topic);
    std::smatch m;
    const std::string tmpl = c.value("value_template", "");
    ASSERT_TRUE(std::regex_match(tmpl, m, std::regex(R"(\{\{ value_json\.(\w+) \}\})"))) << tmpl;
    ASSERT_TRUE(state.contains(m.str(1))) << m.str(1) << " in " << state.dump();
    if (component == "sensor" || component == "number") {
      EXPECT_TRUE(state[m.str(1)].is_number()) << m.str(1);
      if (component == "sensor") {
        EXPECT_EQ(c.value("state_class", ""), "measurement");
      }
    } else {
      EXPECT_TRUE(c.contains("command_topic"));
    }
  }
  EXPECT_GE(components["sensor"], 1);
  EXPECT_EQ(components["switch"], 1);
  EXPECT_EQ(components["select"], 1) << "the theme; no power library here, so no power mode";
  EXPECT_EQ(components["number"], 1);
  EXPECT_EQ(components["button"], 1);

  // Home Assistant coming online is answered with the discovery again.
  const std::string any_config = discovery_configs(seen).begin()->first;
  const long long configs_before = ha.count(any_config);
  ha.publish("homeassistant/status", "online");
  ha.wait_for(any_config, configs_before);

  // Next panel: red gives way to blue at once, though each panel stays 300 s.
  const auto on_screen = [&](const std::string& what, const std::function<bool()>& pred) {
    try {
      wait_until(pred, what, std::chrono::seconds(15), &svc);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string(e.what()) + "\nfirst pixel " + std::to_string(first_pixel(emu)) +
                               "; the screen's counters " + emu.stats().dump().substr(0, 600) + "\nthe settings " +
                               stored(tree).at("setup").dump() + " " + stored(tree).at("mianban").dump());
    }
  };
  on_screen("the first panel", [&] { return first_pixel(emu) == kRed; });
  ha.publish(std::string(kBase) + "/next_panel/press", "PRESS");
  on_screen("the next panel", [&] { return first_pixel(emu) == kBlue; });

  // Switch time and theme: stored as the settings page stores them, state sent at once.
  ha.publish(std::string(kBase) + "/switch_time/set", "2");
  ha.wait_until([&](const Topics& t) { return Json::parse(t.at(state_topic)).value("switch_time", 0) == 2; },
                std::chrono::seconds(5));  // at once, not after the 60 s interval
  EXPECT_EQ(stored(tree)["setup"]["switchTime"], "2");
  ha.publish(std::string(kBase) + "/theme/set", "Cyberpunk");
  wait_until([&] { return stored(tree)["setup"]["theme"] == 1; }, "the theme stored", std::chrono::seconds(15), &svc);
  EXPECT_EQ(stored(tree)["mianban"], Json::array({3, 4}));
  on_screen("the second theme's panels", [&] { return first_pixel(emu) == kGreen || first_pixel(emu) == kWhite; });

  // Screen off and on again.
  const long long offs = emu.stats().value("screen_off_commands", 0LL);
  ha.publish(std::string(kBase) + "/screen/set", "OFF");
  emu.wait_for([&](const Json& s) { return s.value("screen_off_commands", 0LL) > offs; });
  EXPECT_EQ(stored(tree)["setup"]["offDisplay"], false);
  const long long ons = emu.stats().value("screen_on_commands", 0LL);
  ha.publish(std::string(kBase) + "/screen/set", "ON");
  emu.wait_for([&](const Json& s) { return s.value("screen_on_commands", 0LL) > ons; });
  EXPECT_EQ(stored(tree)["setup"]["offDisplay"], true);

  // Bad payloads change nothing; a command after them shows they were read.
  Json before = stored(tree);
  const std::pair<const char*, std::string> bad[] = {
      {"screen/set", "maybe"},      {"theme/set", "Neon"},   {"switch_time/set", "0"},
      {"switch_time/set", "ten"},   {"power_mode/set", "Quiet"}, {"next_panel/press", "NOW"},
      {"screen/set", std::string(4096, 'O')},
  };
  for (const auto& [topic, payload] : bad) ha.publish(std::string(kBase) + "/" + topic, payload);
  ha.publish(std::string(kBase) + "/switch_time/set", "3");
  wait_until([&] { return stored(tree)["setup"]["switchTime"] == "3"; }, "the command after the bad ones");
  before["setup"]["switchTime"] = "3";
  EXPECT_EQ(stored(tree), before);
  const std::string out = svc.output();
  EXPECT_NE(out.find("MQTT命令无效，已忽略: screen: not ON or OFF: 'maybe'"), std::string::npos) << out;
  EXPECT_NE(out.find("MQTT命令过长，已丢弃: casescreen/testbox/screen/set"), std::string::npos) << out;
  EXPECT_EQ(out.find(broker.password), std::string::npos) << "credentials never appear in the output";

  // A clean stop says offline.
  const long long availability = ha.count(std::string(kBase) + "/availability");
  svc.signal(SIGTERM);
  EXPECT_EQ(svc.wait_exit(), 0);
  EXPECT_EQ(ha.wait_for(std::string(kBase) + "/availability", availability), "offline");
}

TEST(MqttService, ABrokerThatDiesAndComesBackNeverHoldsUpTheScreen) {
  auto broker = std::make_unique<MqttBroker>();
  EmulatorProcess emu;
  ServiceTree tree;
  write_tree(tree, mqtt_setup(*broker, 1, broker->password));
  ServiceProcess svc(tree, emu.device_path());
  const std::string availability = std::string(kBase) + "/availability";
  const std::string state_topic = std::string(kBase) + "/state";
  {
    MqttClient ha(*broker);
    ha.wait_until([&](const Topics& t) { return t.count(availability) && t.at(availability) == "online"; });
    // States every interval (1 s here).
    const long long states = ha.count(state_topic);
    ha.wait_for(state_topic, states + 2, std::chrono::seconds(6));
  }
  emu.wait_for_frames(3);
  const long long since = emu.stats().at("frame_end_ms").back().get<long long>();

  broker->kill();
  std::this_thread::sleep_for(std::chrono::seconds(4));  // the outage
  broker->start();
  const auto back = std::chrono::steady_clock::now();
  MqttClient ha(*broker);  // the broker kept nothing: what arrives is sent anew
  ha.wait_until([&](const Topics& t) { return t.count(availability) && t.at(availability) == "online"; },
                std::chrono::seconds(12));
  const auto reconnect = std::chrono::steady_clock::now() - back;
  EXPECT_LT(reconnect, std::chrono::seconds(9)) << "within the backoff after a 4 s outage (1 + 2 + 4 s)";
  ha.wait_until([&](const Topics& t) { return t.count(state_topic) > 0 && discovery_configs(t).size() >= 5; });
  // One state, the latest, not a backlog of the outage's.
  EXPECT_LE(ha.count(state_topic), 2);

  const Json stats = emu.stats();
  EXPECT_LT(longest_frame_gap(stats, since), 1600) << "the display loop stays on time throughout";

  // Killed without a goodbye: the broker sends the last will.
  const long long before = ha.count(availability);
  svc.signal(SIGKILL);
  EXPECT_EQ(ha.wait_for(availability, before, std::chrono::seconds(60)), "offline");
}

TEST(MqttService, AWrongPasswordIsReportedOnTheStatusLine) {
  MqttBroker broker;
  test::WebFixture web;
  config::update_setup(web.state->config, Json{{"mqtt", mqtt_setup(broker, 10, "not-the-password")}});
  ReporterTimings timings;
  timings.settings_check = std::chrono::milliseconds(100);
  const Reporter reporter(web.state->reporter(), timings);
  test::HttpClient c = web.logged_in();
  Json status;
  wait_until([&] {
    status = Json::parse(c.get("/mqtt_status").body);
    return status["error"].get<std::string>().find("not authorised") != std::string::npos;
  }, "the refusal on the status line");
  EXPECT_EQ(status["state"], "connecting");
  EXPECT_NE(status["line"].get<std::string>().find("not authorised"), std::string::npos) << status.dump();
  EXPECT_EQ(c.get("/config").body.find("not-the-password"), std::string::npos) << "the password is never sent back";

  // The right password, saved on the page, connects; the status line says so.
  ASSERT_EQ(c.post_form("/config/mqtt", {{"mqtt_enabled", "True"},
                                         {"mqtt_host", "127.0.0.1"},
                                         {"mqtt_port", std::to_string(broker.port())},
                                         {"mqtt_username", broker.user},
                                         {"mqtt_password", broker.password},
                                         {"mqtt_discovery_prefix", "homeassistant"},
                                         {"mqtt_base_topic", kBase},
                                         {"mqtt_interval", "10"}})
                .status,
            302);
  wait_until([&] { return Json::parse(c.get("/mqtt_status").body)["state"] == "connected"; }, "connected");
  EXPECT_EQ(Json::parse(c.get("/mqtt_status").body)["error"], "");
}

// A loopback socket that listens but never accepts: the kernel completes the
// handshake, nobody ever answers.
class SilentListener {
 public:
  SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(a.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

TEST(MqttService, AnAbsentOrSilentBrokerIsReportedAndTriedAgain) {
  test::WebFixture web;
  int absent_port = 0;
  { absent_port = SilentListener().port(); }  // closed again: nobody listens there
  Json mqtt = {{"enabled", true}, {"host", "127.0.0.1"}, {"port", absent_port}};
  config::update_setup(web.state->config, Json{{"mqtt", mqtt}});
  ReporterTimings timings;
  timings.settings_check = std::chrono::milliseconds(100);
  timings.connect_answer = std::chrono::seconds(1);
  const Reporter reporter(web.state->reporter(), timings);
  wait_until([&] { return !web.state->broker_status.get().last_error.empty(); }, "the absent broker reported");
  EXPECT_EQ(web.state->broker_status.get().state, service::BrokerState::connecting);
  EXPECT_NE(web.state->broker_status.get().last_error.find("refused"), std::string::npos)
      << web.state->broker_status.get().last_error;

  SilentListener silent;
  mqtt["port"] = silent.port();
  config::update_setup(web.state->config, Json{{"mqtt", mqtt}});
  wait_until([&] { return web.state->broker_status.get().last_error == "no answer from the broker"; },
             "the silent broker reported");
  EXPECT_EQ(web.state->broker_status.get().state, service::BrokerState::connecting);

  mqtt["enabled"] = false;
  config::update_setup(web.state->config, Json{{"mqtt", mqtt}});
  wait_until([&] { return web.state->broker_status.get().state == service::BrokerState::off; }, "switched off");
  EXPECT_EQ(web.state->broker_status.get().last_error, "");
}

}  // namespace
}  // namespace cs::mqtt
