// The editor's one step to the screen (custom panels switched on from the
// editor) and what a save says about where the panel shows, checked in the
// files the server writes.
#include "platform/file_replace.h"
#include "support/web_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace cs::test {
namespace {

Json settings_file(const WebFixture& web) { return Json::parse(read_text(web.state->paths.config_file)); }

HttpResult show(HttpClient& c, const std::string& body, const std::vector<std::string>& headers = {}) {
  return c.post("/show_custom_panels", body, "application/json", headers);
}

// While it lives, no file of this process can grow past a few bytes: every
// write of a whole file fails as on a full disk.
class FullDisk {
 public:
  FullDisk() {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    small.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

TEST(ShowCustomPanels, SwitchesCustomPanelsOnAsTheSettingsPageWouldAndSaysWhereTheyStand) {
  WebFixture web;
  HttpClient c = web.logged_in();
  ASSERT_EQ(c.post_form("/config", {{"theme", "1"}, {"controlParams", "True"}, {"switchTime", "12"}}).status, 302);
  const Json before = settings_file(web);
  ASSERT_FALSE(before["setup"]["customPanel"].get<bool>());

  HttpResult r = show(c, R"({"customPanel": true})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Json::parse(r.body), Json::parse(R"({"success": true,
      "rotation": {"custom_panels": true, "built_in": 1, "seconds": 12}})"));
  // Only the one key changed; the theme's panels and the rest stay as they were.
  Json expected = before;
  expected["setup"]["customPanel"] = true;
  EXPECT_EQ(settings_file(web), expected);
  // Shown again, nothing changes.
  ASSERT_EQ(show(c, R"({"customPanel": true})").status, 200);
  EXPECT_EQ(settings_file(web), expected);
}

TEST(ShowCustomPanels, RefusesWhatItWasNotAskedAndLeavesTheFileAlone) {
  WebFixture web;
  HttpClient c = web.logged_in();
  ASSERT_EQ(c.post_form("/config", {{"language", "1"}}).status, 302);
  const std::string before = read_text(web.state->paths.config_file);
  const char* const bodies[] = {
      "",
      "{not json",
      "[true]",
      "true",
      "{}",
      R"({"customPanel": false})",
      R"({"customPanel": "True"})",
      R"({"customPanel": 1})",
      R"({"customPanel": true, "theme": 2})",
      R"({"offDisplay": true})",
  };
  for (const char* body : bodies) {
    HttpResult r = show(c, body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(Json::parse(r.body).value("error", ""), "The request was not understood: reload the page and try again.")
        << body;
    EXPECT_EQ(read_text(web.state->paths.config_file), before) << body;
  }

  // Not logged in, or sent by another site's page: refused before anything is read.
  HttpClient stranger = web.client();
  HttpResult r = show(stranger, R"({"customPanel": true})");
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Json::parse(r.body)["error"],
            "You are not logged in (the session may have timed out). Log in again, then repeat the last step.");
  EXPECT_EQ(show(c, R"({"customPanel": true})", {"Origin: http://evil.example"}).status, 403);
  EXPECT_EQ(show(c, R"({"customPanel": true})", {"Sec-Fetch-Site: cross-site"}).status, 403);
  EXPECT_EQ(c.get("/show_custom_panels").status, 405);
  EXPECT_EQ(read_text(web.state->paths.config_file), before);
}

TEST(ShowCustomPanels, AWriteThatFailsLeavesTheFileAsItWasAndSaysWhatToDo) {
  WebFixture web;
  HttpClient c = web.logged_in();
  ASSERT_EQ(c.post_form("/config", {{"language", "2"}}).status, 302);
  const std::string before = read_text(web.state->paths.config_file);
  HttpResult r;
  {
    FullDisk full;
    r = show(c, R"({"customPanel": true})");
  }
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Json::parse(r.body).value("error", ""),
            "設定を保存できませんでした。データフォルダーに書き込めることを確認してから、もう一度お試しください。");
  EXPECT_EQ(read_text(web.state->paths.config_file), before);
  // No half-written copy is left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(web.state->paths.data_dir)) {
    EXPECT_FALSE(platform::is_replace_temporary("Deriziz3.json", entry.path().filename().string())) << entry.path();
  }
  // With room again, the same request goes through.
  ASSERT_EQ(show(c, R"({"customPanel": true})").status, 200);
  EXPECT_TRUE(settings_file(web)["setup"]["customPanel"].get<bool>());
}

// What a save answers about the screen follows the settings: built-in panels
// before the custom ones, custom panels shown or not, the switch time.
TEST(ShowCustomPanels, ASaveAnswersWhereTheCustomPanelsStand) {
  WebFixture web;
  HttpClient c = web.logged_in();
  const Json panels = Json::parse(R"({"panels": [{"id": "a", "name": "A", "checked": true, "sensor": []}]})");
  struct Case {
    std::map<std::string, std::string> form;
    Json rotation;
  };
  const Case cases[] = {
      {{{"controlParams", "True"}, {"controlDiskTemp", "True"}},
       Json::parse(R"({"custom_panels": false, "built_in": 2, "seconds": 5})")},
      {{{"customPanel", "True"}, {"switchTime", "30"}}, Json::parse(R"({"custom_panels": true, "built_in": 0, "seconds": 30})")},
      {{{"customPanel", "True"}, {"controlDiskTemp", "True"}, {"switchTime", "0"}},
       Json::parse(R"({"custom_panels": true, "built_in": 1, "seconds": 5})")},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(c.post_form("/config", k.form).status, 302);
    HttpResult r = c.post("/save_custom_panels", panels.dump(), "application/json");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Json::parse(r.body)["rotation"], k.rotation) << Json(k.form).dump();
  }
}

}  // namespace
}  // namespace cs::test
