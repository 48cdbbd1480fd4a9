// What a page from another site on the same network finds: a name that is not
// this machine's (DNS rebinding), framing, and the listen address the owner
// chooses.
#include "platform/os_counters.h"
#include "platform/sockets.h"
#include "support/web_fixture.h"
#include "web/host_names.h"
#include "web/server.h"

#include <gtest/gtest.h>

namespace cs::test {
namespace {

const std::map<std::string, std::string> kOwner = {{"username", "admin"}, {"password", kInitialPassword}};

TEST(HostCheck, HostPartOfTheHeader) {
  struct Case {
    const char* header;
    const char* host;
  };
  for (const Case& k : {Case{"Example.LAN.:5123", "example.lan"}, Case{"[::1]:5123", "::1"}, Case{"[FE80::1]", "fe80::1"},
                        Case{"192.168.1.4", "192.168.1.4"}, Case{"", ""}}) {
    EXPECT_EQ(web::host_of(k.header), k.host) << k.header;
  }
}

// Five logins under another site's name would lock the owner out: they are
// answered 421 and never counted.
TEST(HostCheck, RequestsUnderAnotherSitesNameAreRefused) {
  WebFixture web;
  HttpClient attacker = web.client("127.0.0.9");
  const std::string port = std::to_string(web.server->port());
  for (int i = 0; i < 6; ++i) {
    HttpResult r = attacker.post_form("/", {{"username", "admin"}, {"password", "guess"}},
                                      {"Host: evil.example:" + port, "Origin: http://evil.example:" + port});
    EXPECT_EQ(r.status, 421) << i;
  }
  EXPECT_EQ(attacker.get("/", {"Host: evil.example:" + port}).status, 421);
  EXPECT_EQ(attacker.get("/static/css/admin.css", {"Host: evil.example"}).status, 421);
  EXPECT_EQ(attacker.post_form("/", kOwner).header("location"), "/config");  // not locked out

  // The machine's own names and addresses are served.
  std::vector<std::string> own = {"localhost", "127.0.0.1", "127.1.2.3", "[::1]"};
  const std::string name = platform::this_host_name();
  if (!name.empty()) own.push_back(name);
  for (const auto& [interface_name, addresses] : platform::read_net_if_addrs()) {
    for (const platform::NetAddress& a : addresses) {
      if (platform::ipv4_socket_address(a.address, 0)) own.push_back(a.address);
    }
  }
  for (const std::string& host : own) {
    HttpClient c = web.client();
    EXPECT_EQ(c.get("/", {"Host: " + host + ":" + port}).status, 200) << host;
    EXPECT_EQ(c.post_form("/", kOwner, {"Host: " + host + ":" + port, "Origin: http://" + host + ":" + port})
                  .header("location"),
              "/config")
        << host;
  }

  // A name the owner lists is served too.
  EXPECT_EQ(web.client().get("/", {"Host: screen.example.lan"}).status, 421);
  Json config = web.state->config.get_config();
  config["setup"][web::kHostNamesKey] = Json::array({"Screen.Example.LAN"});
  web.state->config.write_config(config);
  EXPECT_EQ(web.client().get("/", {"Host: screen.example.lan:" + port}).status, 200);
}

TEST(HostCheck, PagesAreNeverFramedAndLoadOnlyFromThisSite) {
  WebFixture web;
  HttpClient c = web.logged_in();
  for (const char* path : {"/", "/config", "/custom_panel", "/static/css/admin.css", "/nowhere"}) {
    HttpResult r = c.get(path);
    EXPECT_EQ(r.header("x-frame-options"), "DENY") << path;
    const std::string policy = r.header("content-security-policy");
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << path << ": " << policy;
    EXPECT_EQ(policy.rfind("default-src 'self'", 0), 0u) << path << ": " << policy;
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << path << ": " << policy;
  }
  // The pages carry no inline script, style or handler for the policy to block.
  for (const char* path : {"/", "/config", "/custom_panel"}) {
    const std::string body = c.get(path).body;
    EXPECT_EQ(body.find(" style=\""), std::string::npos) << path;
    EXPECT_EQ(body.find("<style"), std::string::npos) << path;
    EXPECT_EQ(body.find(" onclick="), std::string::npos) << path;
    for (std::size_t at = body.find("<script"); at != std::string::npos; at = body.find("<script", at + 1)) {
      const std::string tag = body.substr(at, body.find('>', at) - at);
      EXPECT_TRUE(tag.find(" src=") != std::string::npos || tag.find("application/json") != std::string::npos)
          << path << ": " << tag;
    }
  }
}

TEST(ListenAddress, ChosenOnTheSettingsPageAndReadFromSetup) {
  EXPECT_EQ(web::listen_address_of(Json::object()), "0.0.0.0");
  EXPECT_EQ(web::listen_address_of(Json::parse(R"({"setup": {}})")), "0.0.0.0");
  EXPECT_EQ(web::listen_address_of(Json::parse(R"({"setup": {"listen_address": 7}})")), "0.0.0.0");
  EXPECT_EQ(web::listen_address_of(Json::parse(R"({"setup": {"listen_address": "127.0.0.1"}})")), "127.0.0.1");

  WebFixture web;
  HttpClient c = web.logged_in();
  auto stored = [&] { return web.state->config.get_config()["setup"].value(web::kListenAddressKey, Json()); };
  EXPECT_NE(c.get("/config").body.find("name=\"listen_mode\" value=\"all\" checked"), std::string::npos);
  struct Case {
    std::map<std::string, std::string> form;
    Json saved;
  };
  const Case cases[] = {
      {{{"listen_mode", "loopback"}}, "127.0.0.1"},
      {{{"listen_mode", "address"}, {"listen_address", " 192.168.7.20 "}}, "192.168.7.20"},
      {{{"theme", "1"}}, "192.168.7.20"},  // a form without the choice leaves it
      {{{"listen_mode", "all"}, {"listen_address", "10.0.0.1"}}, "0.0.0.0"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(flashed(c, c.post_form("/config", k.form)), "配置已保存！") << k.saved;
    EXPECT_EQ(stored(), k.saved) << k.saved;
  }
  const std::string before = read_text(web.state->paths.config_file);
  for (const char* bad : {"", "evil.example", "300.1.1.1", "::1"}) {
    HttpResult r = c.post_form("/config", {{"listen_mode", "address"}, {"listen_address", bad}, {"theme", "2"}});
    EXPECT_EQ(flashed(c, r), "设置未保存，监听地址无效（需要IPv4地址，例如 192.168.1.10）") << bad;
    EXPECT_EQ(read_text(web.state->paths.config_file), before) << bad;
  }
  flashed(c, c.post_form("/config", {{"listen_mode", "address"}, {"listen_address", "192.168.7.20"}}));
  const std::string page = c.get("/config").body;
  EXPECT_NE(page.find("value=\"address\" checked"), std::string::npos);
  EXPECT_NE(page.find("value=\"192.168.7.20\""), std::string::npos);
}

}  // namespace
}  // namespace cs::test
