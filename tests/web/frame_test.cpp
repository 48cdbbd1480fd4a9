// The web frame's building blocks: texts, templates, request parsing, and the
// server's behaviour when a route fails or the port is taken.
#include "support/web_fixture.h"
#include "web/http_message.h"
#include "web/page_template.h"
#include "web/translations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

namespace cs::test {
namespace {

TEST(Translations, ThreeColumnsOfTheSameKeys) {
  const Json& table = web::translations_table();
  ASSERT_EQ(table.size(), 3u);
  std::vector<std::string> keys;
  for (auto& [k, v] : table["中文"].items()) keys.push_back(k);
  // The 104 texts of the pages, the 11 of the admin's limits, the 9 of the metrics section,
  // the 13 of the editor's save, the 44 of the settings page's words, the login's plural forms
  // and the service's errors.
  ASSERT_EQ(keys.size(), 104u + 11u + 9u + 13u + 44u);
  EXPECT_EQ(keys.front(), "save_success");
  for (const char* key : {"interval", "metrics_title", "metrics_token_invalid", "save_panels", "export_last_saved"}) {
    EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
  }
  for (const char* lang : {"English", "日本語"}) {
    std::vector<std::string> other;
    for (auto& [k, v] : table[lang].items()) {
      other.push_back(k);
      if (k != "theme_options" && k != "mode_options" && k != "theme_names" && k != "mode_names") {
        EXPECT_FALSE(v.get<std::string>().empty()) << lang << " " << k;
      }
    }
    EXPECT_EQ(other, keys) << lang;
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(web::translations_for(i)["theme_options"].size(), 4u);
    EXPECT_EQ(web::translations_for(i)["mode_options"].size(), 6u);
    EXPECT_EQ(web::translations_for(i)["theme_names"].size(), 4u);
    EXPECT_EQ(web::translations_for(i)["mode_names"].size(), 6u);
  }
  EXPECT_EQ(web::translations_for(2)["mode_options"][1], "ハイパフォ");
  // The names the settings page shows are whole.
  EXPECT_EQ(web::translations_for(2)["mode_names"][1], "ハイパフォーマンス");
  EXPECT_EQ(web::translations_for(2)["theme_names"][2], "インターステラー");
  EXPECT_EQ(web::fill_in("{name}: {name} {other}", {{"name", "a{name}"}}), "a{name}: a{name} {other}");
  EXPECT_EQ(web::format_text("{minutes}分{seconds}秒{minutes}", {{"minutes", 9}, {"seconds", 59}}), "9分59秒9");
  EXPECT_EQ(web::page_language_index(Json::parse(R"({"setup": {"language": "2"}})")), 2);
  EXPECT_EQ(web::page_language_index(Json::parse(R"({"setup": {"language": 7}})")), 0);
  EXPECT_STREQ(web::language_tag(1), "en");
  EXPECT_STREQ(web::language_tag(2), "ja");
  EXPECT_STREQ(web::language_tag(7), "zh-CN");
}

TEST(Templates, EscapesSectionsAndLists) {
  Json ctx = Json::parse(R"({"t": {"a": "<A&'\">"}, "items": [{"v": 1, "on": true}, {"v": 2, "on": false}],
                             "empty": [], "flag": false, "raw": "<i>"})");
  struct Case {
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"{{t.a}}", "&lt;A&amp;&#39;&quot;&gt;"},
      {"{{{raw}}}", "<i>"},
      {"{{#items}}[{{v}}{{#on}}*{{/on}}]{{/items}}", "[1*][2]"},
      {"{{^empty}}none{{/empty}}{{#flag}}x{{/flag}}{{^missing}}!{{/missing}}", "none!"},
      {"{{#items}}{{t.a}}{{/items}}", "&lt;A&amp;&#39;&quot;&gt;&lt;A&amp;&#39;&quot;&gt;"},
      {"a {{missing.deep}} b", "a  b"},
  };
  for (const Case& k : cases) EXPECT_EQ(web::render_template(k.source, ctx), k.expected) << k.source;
  EXPECT_THROW(web::render_template("{{#items}}open", ctx), web::TemplateError);
  EXPECT_EQ(web::script_safe_json(Json("</script>&")), R"("\u003c/script\u003e\u0026")");
}

TEST(RequestParsing, FormsCookiesMultipartAndEncoding) {
  auto form = web::parse_form("a=1&b=x+y%21&a=2&empty=&flag&%E4%BD%A0=%E5%A5%BD");
  EXPECT_EQ(form["a"], "1");
  EXPECT_EQ(form["b"], "x y!");
  EXPECT_EQ(form["empty"], "");
  EXPECT_TRUE(form.count("flag"));
  EXPECT_EQ(form["你"], "好");
  EXPECT_EQ(web::parse_cookies("x=1; cs_session=abc ; y=\"q\"")["cs_session"], "abc");
  EXPECT_EQ(web::percent_encode("温度_linux.zip"), "%E6%B8%A9%E5%BA%A6_linux.zip");
  EXPECT_EQ(web::percent_encode("a b/c~\"%"), "a%20b/c~%22%25");

  std::string body = "--b\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi\r\n"
                     "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p;1.zip\"\r\n"
                     "Content-Type: application/zip\r\n\r\nPK\r\n-b\r\nbinary\r\n--b--\r\n";
  auto parts = web::parse_multipart("multipart/form-data; boundary=b", body);
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[1].name, "file");
  EXPECT_EQ((*parts)[1].filename, "p;1.zip");
  EXPECT_EQ((*parts)[1].data, "PK\r\n-b\r\nbinary");
  for (auto [type, text] : std::vector<std::pair<std::string, std::string>>{
           {"text/plain", body},
           {"multipart/form-data", body},
           {"multipart/form-data; boundary=b", "--b\r\nno headers end"},
           {"multipart/form-data; boundary=b", "--b\r\nContent-Disposition: form-data\r\n\r\nx\r\n--b--"},
           {"multipart/form-data; boundary=b", "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nnever closed"}}) {
    EXPECT_FALSE(web::parse_multipart(type, text)) << type << " | " << text;
  }
}

TEST(Server, AFailingRouteAnswers500WithoutDetailsAndServingGoesOn) {
  WebFixture web;
  HttpClient c = web.logged_in();
  std::filesystem::remove(web.state->paths.config_file);
  std::filesystem::create_directory(web.state->paths.config_file);  // cannot be read as a file
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  HttpResult r = c.get("/config");
  testing::internal::GetCapturedStdout();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body.find("Deriziz3"), std::string::npos);
  EXPECT_NE(r.body.find("Internal Server Error"), std::string::npos);
  EXPECT_NE(log.find("/config"), std::string::npos);
  std::filesystem::remove(web.state->paths.config_file);
  EXPECT_EQ(c.get("/config").status, 200);
  // The failure is counted among the answers like any other.
  auto answered = [&](int code) { return web.counters.web_requests.by_code[code - StatusCounts::kFirst].load(); };
  EXPECT_EQ(answered(500), 1u);
  EXPECT_GE(answered(200), 1u);
}

TEST(Server, APortInUseEndsTheWebThreadWithOneLine) {
  WebFixture web;
  const web::WebState state = web.state->web();
  testing::internal::CaptureStdout();
  auto done = std::async(std::launch::async, [&] {
    // Bind the same loopback port on all interfaces: refused while the fixture holds it.
    web::run_web_server(state, web.counters, web.server->port());
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Web服务器启动失败: "), std::string::npos) << out;
  EXPECT_EQ(web.client().get("/").status, 200);
}

}  // namespace
}  // namespace cs::test
