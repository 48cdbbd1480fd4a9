// The words of the pages and of the service's answers in the page language:
// no Chinese left in English or Japanese pages and errors, the settings page's
// theme pictures and names, and the login's plural form.
#include "support/build_paths.h"
#include "support/web_fixture.h"
#include "support/zip_files.h"
#include "web/translations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace cs::test {
namespace {

namespace fs = std::filesystem;

void set_language(WebFixture& web, int language) {
  Json config = web.state->config.get_config();
  config["setup"]["language"] = language;
  web.state->config.write_config(config);
}

// The code points of UTF-8 text.
std::vector<char32_t> code_points(const std::string& text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? c : c & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + k < text.size(); ++k) point = (point << 6) | (text[i + k] & 0x3F);
    out.push_back(point);
    i += length;
  }
  return out;
}

bool is_han(char32_t c) { return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF); }

// The first Han character of text with its surroundings, or "" when it has none.
std::string first_han(const std::string& text) {
  std::size_t at = 0;
  for (char32_t c : code_points(text)) {
    if (is_han(c)) return text.substr(at > 60 ? at - 60 : 0, 160);
    at += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  return "";
}

// Every page language is named in its own language so that anyone finds theirs.
std::string without_language_names(std::string text) {
  for (const char* name : {"中文", "日本語", "语言", "言語"}) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) text.erase(at, std::string(name).size());
  }
  return text;
}

// The Chinese texts of the translation table that Japanese does not share:
// each piece of them between placeholders that holds two characters or more.
std::vector<std::string> chinese_only_texts() {
  std::vector<std::string> out;
  const Json& zh = web::translations_for(0);
  const Json& ja = web::translations_for(2);
  auto add = [&](const std::string& text, const std::string& japanese) {
    if (text == japanese) return;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t open = text.find('{', start);
      std::string piece = text.substr(start, open == std::string::npos ? std::string::npos : open - start);
      if (code_points(piece).size() >= 2 && !first_han(piece).empty()) out.push_back(piece);
      if (open == std::string::npos) break;
      std::size_t close = text.find('}', open);
      start = close == std::string::npos ? text.size() : close + 1;
    }
  };
  for (auto& [key, value] : zh.items()) {
    if (value.is_string()) {
      add(value.get<std::string>(), ja.at(key).get<std::string>());
    } else {
      for (std::size_t i = 0; i < value.size(); ++i) add(value[i].get<std::string>(), ja.at(key)[i].get<std::string>());
    }
  }
  return out;
}

struct Answer {
  std::string what;
  long status;
  std::string body;
};

// Every page, and every error the routes answer to a browser, in the stored language.
std::vector<Answer> pages_and_errors(WebFixture& web) {
  std::vector<Answer> out;
  HttpClient anonymous = web.client();
  auto page = [&](const std::string& what, HttpResult r) { out.push_back({what, r.status, r.body}); };
  auto flash_page = [&](const std::string& what, HttpClient& c, const HttpResult& redirect) {
    page(what, c.follow(redirect));
  };
  page("login page", anonymous.get("/"));
  flash_page("wrong password", anonymous, anonymous.post_form("/", {{"username", "admin"}, {"password", "nope"}}));

  HttpClient c = web.logged_in();
  page("settings page", c.get("/config"));
  {
    // The data source catalogue carries each source's name in all three
    // languages, and the page shows the one of its own: it is left out here.
    // The rest of the page data is checked as it stands.
    HttpResult editor = c.get("/custom_panel");
    const std::string open = "<script id=\"page-data\" type=\"application/json\">";
    const std::size_t start = editor.body.find(open);
    if (start != std::string::npos) {
      Json data = page_data(editor);
      data.erase("system_options");
      const std::size_t end = editor.body.find("</script>", start);
      editor.body.replace(start + open.size(), end - start - open.size(), data.dump());
    }
    EXPECT_NE(start, std::string::npos);
    page("editor page", editor);
  }
  page("settings form value", c.post_form("/config", {{"type", "x"}}));
  page("settings language", c.post_form("/config", {{"language", "7"}}));
  flash_page("listen address", c, c.post_form("/config", {{"listen_mode", "address"}, {"listen_address", "nowhere"}}));
  flash_page("metrics token", c, c.post_form("/config/metrics", {{"metrics_token", "has blanks"}}));
  flash_page("MQTT host", c, c.post_form("/config/mqtt", {{"mqtt_enabled", "True"}, {"mqtt_host", ""}}));
  flash_page("MQTT port", c, c.post_form("/config/mqtt", {{"mqtt_host", "broker"}, {"mqtt_port", "0"}}));
  flash_page("MQTT topic", c,
             c.post_form("/config/mqtt", {{"mqtt_host", "broker"}, {"mqtt_port", "1883"}, {"mqtt_discovery_prefix", "/x"}}));
  flash_page("Home Assistant address", c, c.post_form("/config/home_assistant", {{"ha_url", "ftp://x"}}));
  flash_page("current password", c, c.post_form("/change_password", {{"current_password", "x"}}));
  flash_page("passwords differ", c,
             c.post_form("/change_password",
                         {{"current_password", kInitialPassword}, {"new_password", "abcdefgh"}, {"confirm_password", "x"}}));
  flash_page("password too short", c,
             c.post_form("/change_password",
                         {{"current_password", kInitialPassword}, {"new_password", "ab"}, {"confirm_password", "ab"}}));

  const std::string panel = R"({"id": "x", "name": "n", "sensor": [{"id": "a"}]})";
  const struct {
    const char* what;
    std::string file_name;
    std::string bytes;
  } imports[] = {
      {"import of no zip", "a.txt", "x"},
      {"import of no archive", "a.zip", "this is not an archive"},
      {"import without panel.json", "a.zip", make_zip({{"img/a.png", "a"}})},
      {"import leading out", "a.zip", make_zip({{"panel.json", panel}, {"../x", "evil"}})},
      {"import of bad JSON", "a.zip", make_zip({{"panel.json", "{"}})},
      {"import without id", "a.zip", make_zip({{"panel.json", R"({"name": "x"})"}})},
      {"import of an element without id", "a.zip", make_zip({{"panel.json", R"({"id": "x", "sensor": [{}]})"}})},
      {"import of an unreadable record", "a.zip",
       make_zip({{"panel.json", R"({"id": "x", "sensor": [{"id": "a", "mode": "text"}]})"}})},
      {"import of a folder in img", "a.zip", make_zip({{"panel.json", panel}, {"img/sub/a.png", "a"}})},
      {"import of a font", "a.zip", make_zip({{"panel.json", panel}, {"fonts/a.ttf", "not a font"}})},
      {"import of a picture", "a.zip", make_zip({{"panel.json", panel}, {"img/a.png", "not a picture"}})},
  };
  for (const auto& k : imports) page(k.what, c.post_file("/import_panel", "file", k.file_name, k.bytes));
  page("import without file", c.post("/import_panel", "garbage", "multipart/form-data; boundary=zz"));
  page("export of no panel", c.get("/export_panel/nothere"));

  const char* json = "application/json";
  page("save of no JSON", c.post("/save_custom_panels", "{not json", json));
  auto save_of = [](const std::string& element_fields) {
    return R"({"panels": [{"id": "p", "name": "p", "checked": true, "sensor": [{"id": "e", "label": "cpu_percent", )"
           R"("value": "1", "height": 40, )" + element_fields + "}]}]}";
  };
  page("save of a bad number", c.post("/save_custom_panels", save_of(R"("width": "abc")"), json));
  page("save of a bad picture",
       c.post("/save_custom_panels", save_of(R"("width": 9, "picData": "data:image/png;base64,bm90IGEgcGljdHVyZQ==")"), json));
  page("save of no panels", c.post("/save_custom_panels", "{}", json));
  page("preview of no JSON", c.post("/preview_panel", "{not json", json));
  page("save logged out", anonymous.post("/save_custom_panels", "{}", json));
  page("import logged out", anonymous.post_file("/import_panel", "file", "a.zip", "x"));
  return out;
}

TEST(PageWords, EnglishAndJapanesePagesAndErrorsHoldNoChinese) {
  WebFixture web;
  const std::vector<std::string> chinese = chinese_only_texts();
  ASSERT_GT(chinese.size(), 100u);
  set_language(web, 1);
  for (const Answer& a : pages_and_errors(web)) {
    // Pages, the pages a flashed message leads to, and refusals.
    EXPECT_TRUE(a.what.find(" page") != std::string::npos ? a.status == 200 : a.status >= 400 ||
                (a.status == 200 && a.body.find("class=\"flash flash-error\"") != std::string::npos))
        << a.what << " answered " << a.status;
    EXPECT_EQ(first_han(without_language_names(a.body)), "") << "English " << a.what << " (" << a.status << ")";
  }
  set_language(web, 2);
  for (const Answer& a : pages_and_errors(web)) {
    for (const std::string& text : chinese) {
      EXPECT_EQ(a.body.find(text), std::string::npos) << "Japanese " << a.what << " (" << a.status << ") holds " << text;
    }
  }
}

TEST(PageWords, ImportErrorsSayWhatToDoInThePageLanguage) {
  WebFixture web;
  HttpClient c = web.logged_in();
  struct Case {
    int language;
    std::string text;
  };
  const Case cases[] = {
      {0, "导入失败: 不是有效的 ZIP 文件，此文件不是面板压缩包。请选择从 casescreen 编辑器导出的 .zip 文件。"},
      {1, "This file is not a panel archive (it is not a ZIP file). Choose a .zip exported from casescreen's editor."},
      {2, "このファイルはパネルのアーカイブではありません（ZIP ファイルではありません）。casescreen のエディタでエクスポートした .zip ファイルを選んでください。"},
  };
  for (const Case& k : cases) {
    set_language(web, k.language);
    HttpResult r = c.post_file("/import_panel", "file", "a.zip", "this is not an archive");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, k.text) << k.language;
  }
  // The libzip reason and a second "Import failed" stay out of a translated answer.
  set_language(web, 1);
  HttpResult r = c.post_file("/import_panel", "file", "a.zip", "this is not an archive");
  EXPECT_EQ(r.body.find("Not a zip archive"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("Import failed"), std::string::npos) << r.body;
}

TEST(PageWords, SettingsPageNamesThemesModelsAndModes) {
  WebFixture web;
  set_language(web, 1);
  HttpClient c = web.logged_in();
  const std::string english = c.get("/config").body;
  for (const char* text : {
           "> Show custom panels on the screen</label>",
           ">Panel switch time (s)",
           "<option value=\"1\" selected>Model 1: up to 54 W sustained</option>",
           "<option value=\"2\" >Model 2: up to 65 W sustained</option>",
           "<img src=\"/theme_thumbnail/1\" alt=\"Cyberpunk: the system panel and the disk temperature panel\"",
           "<select name=\"type\" aria-describedby=\"model-warning\">",
           "<p class=\"warning\" id=\"model-warning\">Please select the correct model",
       }) {
    EXPECT_NE(english.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(english.find("switchTime (s)"), std::string::npos);
  set_language(web, 2);
  const std::string japanese = c.get("/config").body;
  for (const char* text : {">ハイパフォーマンス</option>", "> インターステラー</span>", "カスタムパネルを画面に表示"}) {
    EXPECT_NE(japanese.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(japanese.find("スタイル"), std::string::npos);
  EXPECT_EQ(japanese.find(">ハイパフォ<"), std::string::npos);
}

// Width and height from a PNG's header.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& png) {
  auto word = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(png.at(at + i));
    return v;
  };
  EXPECT_EQ(png.substr(1, 3), "PNG");
  return {word(16), word(20)};
}

TEST(PageWords, ThemeThumbnailsAreTheThemesPanelsDrawnOnce) {
  WebFixture web;
  // The shipped built-in panels over their shipped pictures.
  const fs::path source = build_paths::source_dir;
  fs::copy(source / "resources" / "sys_img", web.state->paths.resource_dir / "sys_img", fs::copy_options::recursive);
  Json config = web.state->config.get_config();
  config["diy"] = Json::parse(read_text(source / "resources" / "Deriziz3_linux.json"))["diy"];
  web.state->config.write_config(config);

  HttpClient c = web.logged_in();
  std::vector<std::string> pictures;
  for (int theme = 0; theme < 4; ++theme) {
    HttpResult r = c.get("/theme_thumbnail/" + std::to_string(theme));
    ASSERT_EQ(r.status, 200) << theme << r.body;
    EXPECT_EQ(r.header("content-type"), "image/png");
    EXPECT_EQ(png_size(r.body), std::make_pair(320u, 250u)) << theme;
    EXPECT_EQ(c.get("/theme_thumbnail/" + std::to_string(theme)).body, r.body) << "kept";
    for (const std::string& other : pictures) EXPECT_NE(other, r.body) << theme << " looks like another theme";
    pictures.push_back(r.body);
  }
  for (const char* unknown : {"4", "9", "x", "00", "-1", ""}) {
    EXPECT_EQ(c.get(std::string("/theme_thumbnail/") + unknown).status, 404) << unknown;
  }
  EXPECT_EQ(web.client().get("/theme_thumbnail/0").status, 302);

  // Without the built-in panels there is nothing to show.
  config["diy"] = Json::array();
  web.state->config.write_config(config);
  EXPECT_EQ(c.get("/theme_thumbnail/0").status, 404);
}

TEST(PageWords, RemainingAttemptsTakeTheirNumber) {
  WebFixture web;
  struct Case {
    int language;
    std::vector<std::string> messages;  // after the first to the fourth wrong password
  };
  const Case cases[] = {
      {1,
       {"Incorrect username or password. You have 4 attempts remaining.",
        "Incorrect username or password. You have 3 attempts remaining.",
        "Incorrect username or password. You have 2 attempts remaining.",
        "Incorrect username or password. You have 1 attempt remaining."}},
      {0, {"用户名或密码错误，剩余尝试次数：4", "用户名或密码错误，剩余尝试次数：3", "用户名或密码错误，剩余尝试次数：2",
           "用户名或密码错误，剩余尝试次数：1"}},
      {2,
       {"ユーザー名またはパスワードが間違っています。残り4回の試行回数があります。",
        "ユーザー名またはパスワードが間違っています。残り3回の試行回数があります。",
        "ユーザー名またはパスワードが間違っています。残り2回の試行回数があります。",
        "ユーザー名またはパスワードが間違っています。残り1回の試行回数があります。"}},
  };
  int address = 1;
  for (const Case& k : cases) {
    set_language(web, k.language);
    HttpClient c = web.client("127.0.0." + std::to_string(++address));
    for (const std::string& message : k.messages) {
      EXPECT_EQ(flashed(c, c.post_form("/", {{"username", "admin"}, {"password", "wrong"}})), message);
    }
  }
}

TEST(PageWords, TheLockOutsWaitTakesItsNumbers) {
  WebFixture web;
  set_language(web, 1);
  HttpClient c = web.client();
  for (int i = 0; i < 4; ++i) flashed(c, c.post_form("/", {{"username", "admin"}, {"password", "wrong"}}));
  const std::string lead = "Too many failed login attempts. Please try again in ";
  struct Case {
    double advance;  // seconds on from the previous request (the first locks the address)
    std::string wait;
  };
  const Case cases[] = {
      {0, "9 minutes and 59 seconds."}, {0, "9 minutes and 59 seconds."}, {478.5, "2 minutes and 1 second."}, {60, "1 minute and 1 second."},
      {0.8, "1 minute and 0 seconds."}, {30, "0 minutes and 30 seconds."},
  };
  for (const Case& k : cases) {
    web.clock.advance(k.advance);
    EXPECT_EQ(flashed(c, c.post_form("/", {{"username", "admin"}, {"password", "wrong"}})), lead + k.wait);
  }
}

}  // namespace
}  // namespace cs::test
