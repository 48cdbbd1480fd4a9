// Damaged settings and panels files met by each writer of the web side: the
// damaged bytes survive in a kept copy, what replaces the file gives the screen
// panels to show, and the owner sees a notice with the copy's name until it is
// dismissed.
#include "config/config_repair.h"
#include "config/damaged_copies.h"
#include "config/panel_store.h"
#include "playback/loop_settings.h"
#include "support/web_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace cs::test {
namespace {

namespace fs = std::filesystem;

const Json kShipped = Json::parse(R"({
  "credentials": {"username": "admin", "password": ""},
  "setup": {"type": 1, "offDisplay": true, "controlParams": true, "controlDiskTemp": true, "language": 0,
            "switchTime": "5", "operationMode": 0, "theme": 0, "customPanel": true, "diskUpdate": 300,
            "ha_url": "", "ha_token": "", "refresh": 1},
  "mianban": [1, 2],
  "diy": [{"id": "s1", "type": 5, "img": "", "sensor": []}, {"id": "s2", "type": 5, "img": "", "sensor": []}]
})");

Json owners_config() {
  Json config = kShipped;
  config["credentials"] = {{"username", "admin"}, {"password", "owners-pw"}};
  config["setup"]["language"] = 1;
  config["setup"]["switchTime"] = "8";
  return config;
}

struct DamagedFiles : ::testing::Test {
  DamagedFiles() { write_text(web.dir / "res" / "Deriziz3_linux.json", kShipped.dump(2)); }
  WebFixture web;
  const config::Paths& paths = web.state->paths;

  std::string newest_copy(const fs::path& file) const {
    std::vector<fs::path> copies = config::damaged_copies(file);
    return copies.empty() ? std::string() : copies.back().filename().string();
  }
  // Shows the notice of copy on page, then dismisses it from there.
  void expect_notice_until_dismissed(HttpClient& c, const std::string& page, const std::string& copy) {
    HttpResult shown = c.get(page);
    ASSERT_EQ(shown.status, 200);
    EXPECT_NE(shown.body.find("<code>" + copy + "</code>"), std::string::npos) << page;
    HttpResult r = c.post_form("/dismiss_notice", {{"copy", copy}, {"back", page}});
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.header("location"), page);
    EXPECT_EQ(c.get(page).body.find(copy), std::string::npos) << "dismissed";
  }
};

// The settings file damaged by hand, met by the login page or by a settings save.
TEST_F(DamagedFiles, DamagedSettingsFileIsKeptAsideRepairedAndReported) {
  const std::string owners = owners_config().dump(2);
  struct Damage {
    std::string name;
    std::string text;
    bool owners_login;  // the owner's password still logs in
  };
  Json setup_as_text = owners_config();
  setup_as_text["setup"] = "language=1";
  const std::vector<Damage> damages = {
      {"cut in the credentials", owners.substr(0, owners.find("\"password\"")), false},
      {"cut in the setup", owners.substr(0, owners.find("\"theme\"")), true},
      {"cut in the built-in panels", owners.substr(0, owners.size() - 20), true},
      {"empty", "", false},
      {"binary blob", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10), false},
      {"valid JSON of the wrong shape", "[\"admin\", \"owners-pw\"]", false},
      {"a key with the wrong type", setup_as_text.dump(2), true},
  };
  using Writer = std::function<void(const WebFixture&)>;
  const std::vector<std::pair<std::string, Writer>> writers = {
      {"login page", [](const WebFixture& w) { EXPECT_EQ(w.client().get("/").status, 200); }},
      {"settings save", [](const WebFixture&) {}},  // done below by a browser logged in beforehand
  };
  for (const auto& [writer_name, writer] : writers) {
    for (const Damage& d : damages) {
      SCOPED_TRACE(writer_name + ", " + d.name);
      write_text(paths.config_file, owners);
      HttpClient before = web.logged_in("owners-pw");
      write_text(paths.config_file, d.text);
      testing::internal::CaptureStdout();
      if (writer_name == "settings save") {
        HttpResult r = before.post_form("/config", {{"language", "2"}, {"controlParams", "True"}});
        EXPECT_EQ(r.status, 302);
      } else {
        writer(web);
      }
      const std::string out = testing::internal::GetCapturedStdout();

      const std::string copy = newest_copy(paths.config_file);
      ASSERT_FALSE(copy.empty());
      EXPECT_EQ(read_text(paths.data_dir / copy), d.text) << "the damaged bytes survive";
      EXPECT_NE(out.find("原文件已另存为 " + copy), std::string::npos) << out;
      const Json stored = Json::parse(read_text(paths.config_file));
      EXPECT_EQ(config::config_fault(stored), "");
      EXPECT_FALSE(playback::build_playlist(stored).empty()) << "the built-in panels show again";
      if (writer_name == "settings save") {
        EXPECT_EQ(stored["setup"]["language"], 2) << "the save itself is kept";
      }

      HttpClient owner = d.owners_login ? web.logged_in("owners-pw") : web.logged_in(kInitialPassword);
      expect_notice_until_dismissed(owner, "/config", copy);
    }
  }
  EXPECT_EQ(config::damaged_copies(paths.config_file).size(), config::kKeptDamagedCopies);
}

// The panels file damaged by hand, met by the editor: it opens with the last
// good list, and its save replaces the damaged file only once it is kept.
TEST_F(DamagedFiles, DamagedPanelsFileIsKeptAsideAndTheEditorKeepsTheLastGoodList) {
  HttpClient c = web.logged_in();
  const Json two = Json::array({Json{{"id", "p1"}, {"name", "one"}, {"checked", true}, {"sensor", Json::array()}},
                                Json{{"id", "p2"}, {"name", "two"}, {"checked", true}, {"sensor", Json::array()}}});
  ASSERT_EQ(c.post("/save_custom_panels", Json{{"panels", two}}.dump(), "application/json").status, 200);
  ASSERT_EQ(page_data(c.get("/custom_panel"))["custom_panels"].size(), 2u);
  const std::string good = read_text(paths.custom_panels_file);

  const std::vector<std::pair<std::string, std::string>> damages = {
      {"cut early", good.substr(0, 30)},
      {"cut late", good.substr(0, good.size() - 5)},
      {"empty", ""},
      {"binary blob", std::string("\xff\xfe\x00\x01\x02", 5)},
      {"valid JSON of the wrong shape", R"({"panels": []})"},
      {"a key with the wrong type", R"([{"id": "p1", "sensor": [{"id": "e", "width": "wide"}]}])"},
  };
  for (const auto& [name, text] : damages) {
    SCOPED_TRACE(name);
    write_text(paths.custom_panels_file, text);
    testing::internal::CaptureStdout();
    const HttpResult page = c.get("/custom_panel");
    const Json shown = page_data(page)["custom_panels"];
    ASSERT_EQ(shown.size(), 2u) << "the last good list, not an empty one";
    EXPECT_EQ(shown[1]["id"], "p2");
    const std::string copy = newest_copy(paths.custom_panels_file);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(read_text(paths.data_dir / copy), text);
    EXPECT_NE(page.body.find("<code>" + copy + "</code>"), std::string::npos);

    // The owner saves what the editor showed: the damaged bytes stay in the copy.
    HttpResult saved = c.post("/save_custom_panels", Json{{"panels", shown}}.dump(), "application/json");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(read_text(paths.data_dir / copy), text);
    EXPECT_EQ(newest_copy(paths.custom_panels_file), copy) << "kept once";
    const auto [on_screen, time] = web.state->config.load_custom_panels_with_time();
    EXPECT_EQ(on_screen->size(), 2u) << "the display loop reads the saved list";
    expect_notice_until_dismissed(c, "/custom_panel", copy);
  }
  EXPECT_EQ(config::damaged_copies(paths.custom_panels_file).size(), config::kKeptDamagedCopies);
}

// A save that meets a damaged store it cannot keep aside leaves the store alone.
TEST_F(DamagedFiles, EditorSaveRefusedWhenTheDamagedStoreCannotBeKept) {
  HttpClient c = web.logged_in();
  write_text(paths.custom_panels_file, "[{");
  const auto now = std::chrono::system_clock::now();
  for (int s = 0; s < 3; ++s) {
    const std::string name = config::damaged_copy_name("custom_panels.json", now + std::chrono::seconds(s));
    for (int n = 1; n <= 99; ++n) fs::create_directory(paths.data_dir / (n == 1 ? name : name + "-" + std::to_string(n)));
  }
  testing::internal::CaptureStdout();
  HttpResult r = c.post("/save_custom_panels", R"({"panels": []})", "application/json");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(read_text(paths.custom_panels_file), "[{");
}

}  // namespace
}  // namespace cs::test
