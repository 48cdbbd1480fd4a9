// The settings page, its save and the password change, checked in the file the
// server writes.
#include "support/web_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace cs::test {
namespace {

Json stored(const WebFixture& web) { return Json::parse(read_text(web.state->paths.config_file)); }

TEST(Settings, SaveWritesSetupAndMianban) {
  WebFixture web;
  HttpClient c = web.logged_in();
  struct Case {
    std::map<std::string, std::string> form;
    Json mianban;
  };
  const Case cases[] = {
      {{{"theme", "1"}}, Json::array()},
      {{{"theme", "1"}, {"controlDiskTemp", "True"}}, Json::array({4})},
      {{{"theme", "2"}, {"controlParams", "True"}, {"controlDiskTemp", "True"}}, Json::array({5, 6})},
      {{{"controlParams", "True"}, {"controlDiskTemp", "True"}}, Json::array({1, 2})},
      {{{"theme", "3"}, {"controlParams", "True"}}, Json::array({7})},
  };
  for (const Case& k : cases) {
    HttpResult r = c.post_form("/config", k.form);
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(r.header("location"), "/config");
    EXPECT_EQ(stored(web)["mianban"], k.mianban) << Json(k.form).dump();
  }
  // A theme outside 0 to 3 leaves mianban as it was.
  ASSERT_EQ(c.post_form("/config", {{"theme", "9"}, {"controlParams", "True"}}).status, 302);
  EXPECT_EQ(stored(web)["mianban"], Json::array({7}));
}

TEST(Settings, OnlyTheTextTrueSwitchesOnAndAbsentFieldsTakeDefaults) {
  WebFixture web;
  HttpClient c = web.logged_in();
  Json before = stored(web);
  ASSERT_EQ(c.post_form("/config", {{"offDisplay", "true"},
                                    {"controlParams", "1"},
                                    {"customPanel", "True"},
                                    {"switchTime", "10"},
                                    {"operationMode", " 3 "}})
                .status,
            302);
  Json config = stored(web);
  const Json& setup = config["setup"];
  EXPECT_EQ(setup["offDisplay"], false);
  EXPECT_EQ(setup["controlParams"], false);
  EXPECT_EQ(setup["controlDiskTemp"], false);
  EXPECT_EQ(setup["customPanel"], true);
  EXPECT_EQ(setup["switchTime"], "10");
  EXPECT_EQ(setup["operationMode"], 3);
  EXPECT_EQ(setup["type"], 1);
  EXPECT_EQ(setup["theme"], 0);
  EXPECT_EQ(setup["language"], 0);
  // Keys the page does not carry are written back unchanged, in their places.
  for (const char* key : {"diskUpdate", "ha_url", "ha_token", "refresh"}) EXPECT_EQ(setup[key], before["setup"][key]);
  EXPECT_EQ(config["credentials"], before["credentials"]);
  std::vector<std::string> keys;
  for (auto& [k, v] : setup.items()) keys.push_back(k);
  EXPECT_EQ(keys.front(), "type");
  EXPECT_EQ(keys.back(), "refresh");
  // The file is the configuration writer's text and readable by its owner only.
  EXPECT_EQ(read_text(web.state->paths.config_file), config::config_text(config));
  EXPECT_EQ(std::filesystem::status(web.state->paths.config_file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(Settings, SuccessIsFlashedInTheSavedLanguage) {
  WebFixture web;
  HttpClient c = web.logged_in();
  EXPECT_EQ(flashed(c, c.post_form("/config", {{"language", "1"}})), "Configuration saved!");
  EXPECT_EQ(flashed(c, c.post_form("/config", {{"language", "2"}})), "設定が保存されました！");
  EXPECT_EQ(flashed(c, c.post_form("/config", {{"language", "0"}})), "配置已保存！");
}

TEST(Settings, NonIntegerValuesWriteNothing) {
  WebFixture web;
  HttpClient c = web.logged_in();
  std::string before = read_text(web.state->paths.config_file);
  for (auto [field, value] : std::vector<std::pair<std::string, std::string>>{
           {"type", "x"}, {"language", "1.5"}, {"operationMode", ""}, {"theme", "2a"}, {"language", "7"}}) {
    HttpResult r = c.post_form("/config", {{field, value}});
    EXPECT_EQ(r.status, 500) << field << "=" << value;
    EXPECT_EQ(read_text(web.state->paths.config_file), before);
  }
  EXPECT_EQ(c.get("/config").status, 200);
}

TEST(Settings, PageShowsStoredValuesEscaped) {
  WebFixture web;
  Json config = web.state->config.get_config();
  config["setup"]["switchTime"] = "<b>\"7\"</b>";
  config["setup"]["theme"] = 2;
  config["setup"]["language"] = 1;
  web.state->config.write_config(config);
  HttpClient c = web.logged_in();
  HttpResult page = c.get("/config");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("value=\"&lt;b&gt;&quot;7&quot;&lt;/b&gt;\""), std::string::npos);
  EXPECT_EQ(page.body.find("<b>"), std::string::npos);
  EXPECT_NE(page.body.find("<input type=\"radio\" name=\"theme\" value=\"2\" checked> Interstellar</span>"), std::string::npos);
  EXPECT_NE(page.body.find("Change password"), std::string::npos);
  EXPECT_NE(page.body.find("href=\"/custom_panel\""), std::string::npos);
  EXPECT_NE(page.body.find("action=\"/logout\""), std::string::npos);
  EXPECT_NE(page.body.find("A new password needs at least 8 characters"), std::string::npos);
  EXPECT_NE(page.body.find("minlength=\"8\""), std::string::npos);
}

TEST(Settings, PagesShownAgainFollowTheirFileTheirTemplateAndFlashesOnce) {
  WebFixture web;
  HttpClient c = web.logged_in();
  HttpClient anonymous = web.client();
  // Files as they are after a while: a page made from them is kept.
  const auto page_file = web.state->paths.resource_dir / "static/web/config.html";
  auto age = [](const std::filesystem::path& file, int seconds) {
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds));
  };
  age(web.state->paths.config_file, 120);
  age(page_file, 120);
  age(web.state->paths.resource_dir / "static/web/login.html", 120);
  const std::string first = c.get("/config").body;
  EXPECT_EQ(c.get("/config").body, first);
  const std::string login = anonymous.get("/").body;
  EXPECT_EQ(anonymous.get("/").body, login);

  // The file changed by hand.
  auto edit = [&](const std::function<void(Json&)>& change, int seconds_ago) {
    Json config = stored(web);
    change(config);
    write_text(web.state->paths.config_file, config.dump());
    age(web.state->paths.config_file, seconds_ago);
  };
  edit([](Json& config) { config["setup"]["switchTime"] = "17"; }, 60);
  EXPECT_NE(c.get("/config").body.find("value=\"17\""), std::string::npos);

  // The template changed.
  write_text(page_file, read_text(page_file) + "<!-- changed -->");
  age(page_file, 60);
  const std::string changed = c.get("/config").body;
  EXPECT_NE(changed.find("<!-- changed -->"), std::string::npos);
  EXPECT_NE(changed.find("value=\"17\""), std::string::npos);

  // A save's message shows on the page after it, and only there.
  EXPECT_EQ(flashed(c, c.post_form("/config", {{"switchTime", "9"}, {"language", "1"}})), "Configuration saved!");
  age(web.state->paths.config_file, 30);
  const std::string after = c.get("/config").body;
  EXPECT_EQ(after.find("class=\"flash "), std::string::npos);
  EXPECT_NE(after.find("value=\"9\""), std::string::npos);
  // The login page follows the language saved.
  EXPECT_NE(anonymous.get("/").body, login);
  edit([](Json& config) { config["setup"]["language"] = 0; }, 20);
  EXPECT_EQ(anonymous.get("/").body, login);
}

TEST(Settings, PasswordChange) {
  WebFixture web;
  HttpClient c = web.logged_in();
  HttpClient other_browser = web.logged_in();
  std::string before = read_text(web.state->paths.config_file);

  EXPECT_EQ(flashed(c, c.post_form("/change_password", {{"current_password", "nope"},
                                                        {"new_password", "a"},
                                                        {"confirm_password", "a"}})),
            "当前密码不正确");
  EXPECT_EQ(flashed(c, c.post_form("/change_password", {{"current_password", kInitialPassword},
                                                        {"new_password", "a"},
                                                        {"confirm_password", "b"}})),
            "新密码输入不一致");
  // Too short, counted in characters: empty, seven letters, seven Chinese characters (21 bytes).
  for (const std::string fresh : {"", "abcdefg", "新密码新密码新"}) {
    EXPECT_EQ(flashed(c, c.post_form("/change_password", {{"current_password", kInitialPassword},
                                                          {"new_password", fresh},
                                                          {"confirm_password", fresh}})),
              "新密码太短：至少需要8个字符")
        << fresh;
  }
  EXPECT_EQ(read_text(web.state->paths.config_file), before);
  EXPECT_EQ(c.get("/config").status, 200);
  EXPECT_EQ(other_browser.get("/config").status, 200);

  HttpResult changed = c.post_form("/change_password", {{"current_password", kInitialPassword},
                                                       {"new_password", "new pass 新"},
                                                       {"confirm_password", "new pass 新"}});
  EXPECT_EQ(changed.header("location"), "/");
  EXPECT_EQ(flashed(c, changed), "密码修改成功，请重新登录");
  EXPECT_EQ(c.get("/config").status, 302);
  // Every other browser logged in with the old password is logged out as well.
  EXPECT_EQ(other_browser.get("/config").header("location"), "/");
  std::string password = stored(web)["credentials"]["password"];
  EXPECT_TRUE(config::is_password_hash(password));
  EXPECT_EQ(password.find("new pass"), std::string::npos);

  HttpClient d = web.client();
  EXPECT_EQ(d.post_form("/", {{"username", "admin"}, {"password", kInitialPassword}}).header("location"), "/");
  EXPECT_EQ(d.post_form("/", {{"username", "admin"}, {"password", "new pass 新"}}).header("location"), "/config");
}

TEST(Settings, ParallelSavesNeverUndoAPasswordChange) {
  WebFixture web;
  std::string cookie = web.logged_in().cookie();
  HttpClient changer = web.logged_in();
  // Settings saves race a password change; the writer lock must keep the new
  // password, and every file seen on the way must parse.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      HttpClient c = web.client();
      c.set_cookie(cookie);
      for (int i = 0; i < 6; ++i) {
        HttpResult r = c.post_form("/config", {{"theme", std::to_string(t)}, {"switchTime", std::to_string(t * 10 + i)}});
        if (r.status != 302 || !Json::accept(read_text(web.state->paths.config_file))) ++failures;
      }
    });
  }
  HttpResult r = changer.post_form("/change_password", {{"current_password", kInitialPassword},
                                                        {"new_password", "raced password"},
                                                        {"confirm_password", "raced password"}});
  for (auto& th : threads) th.join();
  EXPECT_EQ(r.header("location"), "/");
  EXPECT_EQ(failures.load(), 0);
  Json config = stored(web);
  EXPECT_TRUE(config::verify_password(config["credentials"]["password"], "raced password"));
  EXPECT_TRUE(config["setup"]["switchTime"].is_string());
}

}  // namespace
}  // namespace cs::test
