// The settings page's MQTT and Home Assistant sections: what they store, what
// they never send back, what they refuse, the status line and the test button.
#include "support/scripted_http_server.h"
#include "support/web_fixture.h"

#include <gtest/gtest.h>

namespace cs::test {
namespace {

Json stored_settings(const WebFixture& web) { return Json::parse(read_text(web.state->paths.config_file)); }

const std::map<std::string, std::string> kMqttForm = {
    {"mqtt_enabled", "True"},          {"mqtt_host", "broker.lan"},      {"mqtt_port", "1884"},
    {"mqtt_username", "screen"},       {"mqtt_password", "s3cret-mqtt"}, {"mqtt_tls", "True"},
    {"mqtt_discovery_prefix", "homeassistant"}, {"mqtt_base_topic", "casescreen/office"}, {"mqtt_interval", "30"}};

TEST(ReportingSettings, MqttSettingsAreStoredAndThePasswordIsWriteOnly) {
  WebFixture web;
  HttpClient c = web.logged_in();
  EXPECT_FALSE(stored_settings(web)["setup"].contains("mqtt")) << "a file without the key works with the defaults";
  const std::string fresh_page = c.get("/config").body;
  EXPECT_NE(fresh_page.find(R"(name="mqtt_port" min="1" max="65535" step="1" value="1883")"), std::string::npos);

  ASSERT_EQ(c.post_form("/config/mqtt", kMqttForm).status, 302);
  EXPECT_EQ(stored_settings(web)["setup"]["mqtt"], Json::parse(R"({"enabled": true, "host": "broker.lan", "port": 1884,
      "username": "screen", "password": "s3cret-mqtt", "tls": true, "discovery_prefix": "homeassistant",
      "base_topic": "casescreen/office", "interval": 30})"));
  const std::string page = c.get("/config").body;
  EXPECT_EQ(page.find("s3cret-mqtt"), std::string::npos) << "the password never goes back to the browser";
  EXPECT_NE(page.find(R"(value="broker.lan")"), std::string::npos);

  // An empty password keeps the stored one; the other fields change.
  auto form = kMqttForm;
  form["mqtt_password"] = "";
  form["mqtt_username"] = "screen2";
  ASSERT_EQ(c.post_form("/config/mqtt", form).status, 302);
  EXPECT_EQ(stored_settings(web)["setup"]["mqtt"]["password"], "s3cret-mqtt");
  EXPECT_EQ(stored_settings(web)["setup"]["mqtt"]["username"], "screen2");
  EXPECT_EQ(stored_settings(web)["setup"]["offDisplay"], true) << "the other settings stay";
  c.get("/config");  // shows the saves' messages

  // Bad values are refused with a message, and nothing is written.
  const Json before = stored_settings(web);
  const std::pair<const char*, const char*> bad[] = {
      {"mqtt_port", "0"},         {"mqtt_port", "70000"},          {"mqtt_port", "x"},
      {"mqtt_interval", "0"},     {"mqtt_interval", "3601"},       {"mqtt_base_topic", "casescreen/#"},
      {"mqtt_discovery_prefix", ""}, {"mqtt_discovery_prefix", "/ha"}, {"mqtt_host", ""},
      {"mqtt_host", "two words"},
  };
  for (const auto& [field, value] : bad) {
    auto f = kMqttForm;
    f[field] = value;
    HttpResult r = c.post_form("/config/mqtt", f);
    ASSERT_EQ(r.status, 302);
    EXPECT_NE(flashed(c, r).find("MQTT"), std::string::npos) << field << "=" << value;
    EXPECT_EQ(stored_settings(web), before) << field << "=" << value;
  }
}

TEST(ReportingSettings, StatusLineSaysTheBrokerStateInWords) {
  WebFixture web;
  HttpClient c = web.logged_in();
  EXPECT_EQ(web.client().get("/mqtt_status").status, 403) << "not without a login";
  EXPECT_EQ(Json::parse(c.get("/mqtt_status").body)["state"], "off");
  web.state->broker_status.set_state(service::BrokerState::connecting);
  web.state->broker_status.set_error("Connection Refused: not authorised.");
  Json status = Json::parse(c.get("/mqtt_status").body);
  EXPECT_EQ(status["state"], "connecting");
  EXPECT_EQ(status["line"], "正在连接 (上次错误: Connection Refused: not authorised.)");
  web.state->broker_status.set_state(service::BrokerState::connected);
  status = Json::parse(c.get("/mqtt_status").body);
  EXPECT_EQ(status["line"], "已连接") << "a connect clears the last error";
  // TLS asked of a build without it: said as such, with no stale error beside it.
  web.state->broker_status.set_state(service::BrokerState::connecting);
  web.state->broker_status.set_error("no answer from the broker");
  web.state->broker_status.set_state(service::BrokerState::tls_unavailable);
  status = Json::parse(c.get("/mqtt_status").body);
  EXPECT_EQ(status["state"], "tls_unavailable");
  EXPECT_EQ(status["error"], "");
  EXPECT_EQ(status["line"], "此版本不支持到服务器的 TLS 连接，未连接");
}

TEST(ReportingSettings, HomeAssistantSourceIsSetWithoutRestartAndTested) {
  ScriptedHttpServer ha;
  ha.route("/api/states", answer(200, R"([{"entity_id": "sensor.outside", "state": "4"},
      {"entity_id": "light.hall", "state": "on"}, {"entity_id": "sensor.inside", "state": "21"}])"));
  WebFixture web;
  HttpClient c = web.logged_in();
  ASSERT_EQ(c.post_form("/config/home_assistant", {{"ha_url", ha.base_url()}, {"ha_token", "tok-123"}}).status, 302);
  EXPECT_EQ(stored_settings(web)["setup"]["ha_url"], ha.base_url());
  EXPECT_EQ(stored_settings(web)["setup"]["ha_token"], "tok-123");
  EXPECT_EQ(c.get("/config").body.find("tok-123"), std::string::npos) << "the token is write-only";
  ASSERT_EQ(c.post_form("/config/home_assistant", {{"ha_url", ha.base_url()}, {"ha_token", ""}}).status, 302);
  EXPECT_EQ(stored_settings(web)["setup"]["ha_token"], "tok-123") << "an empty token keeps the stored one";
  c.get("/config");  // shows the saves' messages
  const Json before = stored_settings(web);
  HttpResult refused = c.post_form("/config/home_assistant", {{"ha_url", "ftp://ha"}, {"ha_token", "x"}});
  EXPECT_NE(flashed(c, refused).find("ha_url"), std::string::npos);
  EXPECT_EQ(stored_settings(web), before);

  // The test button: the stored address and token unless the form brings others.
  EXPECT_EQ(Json::parse(c.post_form("/home_assistant_test", {}).body), Json::parse(R"({"count": 2})"));
  ASSERT_FALSE(ha.requests().empty());
  EXPECT_EQ(ha.requests().back().headers["authorization"], "Bearer tok-123");
  ha.route("/api/states", answer(401, "401: Unauthorized"));
  EXPECT_EQ(Json::parse(c.post_form("/home_assistant_test", {{"ha_token", "wrong"}}).body)["error"],
            "HTTP 401 (the token was refused)");
  ha.route("/api/states", answer(200, "<html>"));
  EXPECT_NE(Json::parse(c.post_form("/home_assistant_test", {}).body)["error"].get<std::string>().find("not a state list"),
            std::string::npos);
  const Json unreachable = Json::parse(c.post_form("/home_assistant_test", {{"ha_url", "http://127.0.0.1:1"}}).body);
  EXPECT_FALSE(unreachable["error"].get<std::string>().empty()) << unreachable.dump();
}

}  // namespace
}  // namespace cs::test
