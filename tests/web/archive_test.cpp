// Export and import of panel archives over HTTP, with hostile archives.
#include "config/damaged_copies.h"
#include "config/panel_store.h"
#include "raster/decode.h"
#include "support/build_paths.h"
#include "support/picture_files.h"
#include "support/web_fixture.h"
#include "support/zip_files.h"
#include "web/panel_archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <regex>
#include <thread>

namespace cs::test {
namespace {

namespace fs = std::filesystem;

// name -> (content, compression method)
std::map<std::string, std::pair<std::string, int>> read_zip(const std::string& bytes) {
  std::map<std::string, std::pair<std::string, int>> out;
  zip_error_t error;
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &error);
  EXPECT_NE(z, nullptr);
  if (z == nullptr) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, i, 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, i, 0);
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    out[st.name] = {data, st.comp_method};
    if (i == 0) {
      EXPECT_STREQ(st.name, "panel.json");
    }
  }
  zip_close(z);
  return out;
}

// Real pictures and a real font (a subset of a shipped one): an import takes nothing else.
const std::string kBackground = small_png(5, 5);
const std::string kNeedle = small_png(2, 2);
const std::string kFont = read_text(fs::path(build_paths::source_dir) / "tests/fuzz/corpus/font/DejaVuSansMono-Bold-subset.ttf");
const std::string kOtherFont = read_text(fs::path(build_paths::source_dir) / "tests/fuzz/corpus/font/Comfortaa-Bold-subset.ttf");

struct ArchiveTest : ::testing::Test {
  static web::WebOptions small_limits() {
    web::WebOptions o;
    o.archive.max_entries = 20;
    o.archive.max_inflated_bytes = 1 << 20;
    return o;
  }
  WebFixture web{small_limits()};
  HttpClient c = web.logged_in();
  const config::Paths& paths = web.state->paths;
  Json panels() { return Json::parse(read_text(paths.custom_panels_file)); }

  void store_sample(const std::string& name) {
    fs::create_directories(paths.picture_dir);
    fs::create_directories(paths.data_dir / "fonts");
    write_text(paths.picture_dir / "bg.png", kBackground);
    write_text(paths.picture_dir / "needle.png", kNeedle);
    write_text(paths.data_dir / "fonts" / "digits.ttf", kFont);
    Json e1 = {{"id", "e1"}, {"label", "get_api"}, {"type", 6}, {"url", "http://x/api"}, {"pic", "needle.png"},
               {"fontFamily", "digits"}, {"width", 10}, {"height", 10}};
    Json e2 = {{"id", "e2"}, {"label", "cpu_percent"}, {"pic", "gone.png"}, {"fontFamily", "nofont"}};
    Json p = {{"id", "p1"}, {"name", name}, {"checked", true}, {"type", 6}, {"img", "bg.png"}, {"sensor", {e1, e2}}};
    config::write_custom_panels(paths, Json::array({p}));
  }
};

TEST_F(ArchiveTest, ExportPacksPanelPicturesAndFonts) {
  store_sample("温度");
  testing::internal::CaptureStdout();
  HttpResult r = c.get("/export_panel/p1");
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "application/zip");
  EXPECT_EQ(r.header("content-disposition"),
            "attachment; filename=\"%E6%B8%A9%E5%BA%A6_linux.zip\"; filename*=UTF-8''%E6%B8%A9%E5%BA%A6_linux.zip");
  auto entries = read_zip(r.body);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries["img/bg.png"].first, kBackground);
  EXPECT_EQ(entries["img/needle.png"].first, kNeedle);
  EXPECT_EQ(entries["fonts/digits.ttf"].first, kFont);
  for (auto& [name, entry] : entries) EXPECT_EQ(entry.second, ZIP_CM_DEFLATE) << name;
  Json panel = Json::parse(entries["panel.json"].first);
  EXPECT_EQ(entries["panel.json"].first, panel.dump());  // compact
  EXPECT_EQ(panel, config::load_custom_panels(paths)[0]);
  EXPECT_NE(out.find("Image missing: " + (paths.picture_dir / "gone.png").string()), std::string::npos);
  EXPECT_NE(out.find("Font missing: "), std::string::npos);

  EXPECT_EQ(c.get("/export_panel/nothere").status, 404);
  EXPECT_EQ(c.get("/export_panel/nothere").body, "Panel not found");

  // A picture that cannot be read fails the export, saying why.
  fs::resize_file(paths.picture_dir / "needle.png", raster::kMaxPictureFileBytes + 1);
  testing::internal::CaptureStdout();
  r = c.get("/export_panel/p1");
  out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "导出失败，请检查服务器日志");
  EXPECT_NE(out.find("Export Error: " + (paths.picture_dir / "needle.png").string() + " is larger than"), std::string::npos)
      << out;
}

TEST_F(ArchiveTest, ImportTwiceGivesTwoPanelsWithRenamedPictures) {
  store_sample("Round trip");
  std::string archive = c.get("/export_panel/p1").body;
  write_text(paths.data_dir / "fonts" / "digits.ttf", kOtherFont);

  for (int round = 0; round < 2; ++round) {
    HttpResult r = c.post_file("/import_panel", "file", "panel.zip", archive);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "导入成功");
  }
  Json all = panels();
  ASSERT_EQ(all.size(), 3u);
  const Json& first = all[1];
  const Json& second = all[2];
  EXPECT_EQ(first["id"].get<std::string>().size(), 36u);
  EXPECT_NE(first["id"], second["id"]);
  EXPECT_NE(first["id"], "p1");
  EXPECT_EQ(first["name"], "Round trip");
  EXPECT_EQ(first["checked"], true);
  // Every import stores its pictures under names of their own.
  const std::string secs = "1738544707";
  EXPECT_TRUE(std::regex_match(first["img"].get<std::string>(), std::regex("bg_" + secs + "_[0-9a-f]{16}\\.png"))) << first["img"];
  EXPECT_NE(second["img"], first["img"]);
  EXPECT_EQ(read_text(paths.picture_dir / second["img"].get<std::string>()), kBackground);
  EXPECT_TRUE(std::regex_match(first["sensor"][0]["pic"].get<std::string>(), std::regex("needle_" + secs + "_[0-9a-f]{16}\\.png")))
      << first["sensor"][0]["pic"];
  EXPECT_EQ(first["sensor"][0]["label"], "get_api");
  EXPECT_EQ(first["sensor"][0]["type"], 6);
  EXPECT_EQ(first["sensor"][0]["url"], "http://x/api");
  EXPECT_NE(first["sensor"][0]["id"], "e1");
  EXPECT_EQ(first["sensor"][1]["pic"], "gone.png");  // not in the archive: unchanged
  EXPECT_EQ(read_text(paths.data_dir / "fonts" / "digits.ttf"), kOtherFont);  // a font is never replaced
}

// A picture-by-value element travels with the picture of every row, and an
// import renames each row's picture it had to copy under a new name.
TEST_F(ArchiveTest, PictureRowsTravelWithTheirPictures) {
  fs::create_directories(paths.picture_dir);
  const std::string cold = small_png(3, 3), hot = small_png(4, 4);
  write_text(paths.picture_dir / "cold.png", cold);
  write_text(paths.picture_dir / "hot.png", hot);
  const Json rows = Json::array({{{"upTo", 40}, {"pic", "cold.png"}}, {{"equals", "hot"}, {"pic", "hot.png"}},
                                 {{"equals", "off"}, {"pic", "gone.png"}}, {{"pic", "cold.png"}}});
  Json e = {{"id", "e1"}, {"label", "cpu_temp"}, {"mode", 6}, {"pictures", rows}};
  config::write_custom_panels(paths, Json::array({{{"id", "p1"}, {"name", "Lamp"}, {"sensor", {e}}}}));
  testing::internal::CaptureStdout();
  HttpResult r = c.get("/export_panel/p1");
  const std::string said = testing::internal::GetCapturedStdout();
  ASSERT_EQ(r.status, 200);
  auto entries = read_zip(r.body);
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries["img/cold.png"].first, cold);
  EXPECT_EQ(entries["img/hot.png"].first, hot);
  EXPECT_NE(said.find("Image missing: " + (paths.picture_dir / "gone.png").string()), std::string::npos);

  ASSERT_EQ(c.post_file("/import_panel", "file", "lamp.zip", r.body).status, 200);
  const Json copied = panels()[1]["sensor"][0]["pictures"];
  const std::string secs = "1738544707";
  ASSERT_EQ(copied.size(), 4u);
  auto renamed = [&](const Json& name, const std::string& stem) {
    return name.is_string() && std::regex_match(name.get<std::string>(), std::regex(stem + "_" + secs + "_[0-9a-f]{16}\\.png"));
  };
  EXPECT_TRUE(renamed(copied[0]["pic"], "cold")) << copied[0];
  EXPECT_TRUE(renamed(copied[1]["pic"], "hot")) << copied[1];
  EXPECT_EQ(copied[0]["upTo"], 40);
  EXPECT_EQ(copied[1]["equals"], "hot");
  EXPECT_EQ(copied[2], (Json{{"equals", "off"}, {"pic", "gone.png"}}));
  EXPECT_EQ(copied[3]["pic"], copied[0]["pic"]);  // one picture, copied once
  EXPECT_EQ(read_text(paths.picture_dir / copied[1]["pic"].get<std::string>()), hot);
}

TEST_F(ArchiveTest, MinimalArchiveIsAppendedAsItCame) {
  std::string zip = make_zip({{"panel.json", R"({"id": "x", "name": "n", "sensor": [{"id": "a"}]})"},
                              {"fonts/new.ttf", kFont}});
  ASSERT_EQ(c.post_file("/import_panel", "file", "m.zip", zip).status, 200);
  Json p = panels()[0];
  EXPECT_EQ(p.size(), 3u);  // missing fields are not filled in
  EXPECT_EQ(p["sensor"][0].size(), 1u);
  EXPECT_EQ(read_text(paths.data_dir / "fonts" / "new.ttf"), kFont);
}

TEST_F(ArchiveTest, HostileAndBrokenUploadsWriteNothing) {
  store_sample("keep");
  const std::string before = read_text(paths.custom_panels_file);
  const std::string good_panel = R"({"id": "x", "sensor": []})";
  std::string zeros(4 << 20, '\0');  // inflates past the 1 MiB limit from a few KiB

  // The same entry with its sizes in the directory rewritten to claim 100 bytes.
  std::string lying = make_zip({{"panel.json", good_panel}, {"img/big.png", std::string(3 << 20, 'A')}});
  for (std::size_t at = 0; (at = lying.find("img/big.png", at)) != std::string::npos; ++at) {
    uint32_t claimed = 100;
    if (lying.compare(at - 30, 4, "PK\x03\x04") == 0) std::memcpy(&lying[at - 30 + 22], &claimed, 4);
    if (at >= 46 && lying.compare(at - 46, 4, "PK\x01\x02") == 0) std::memcpy(&lying[at - 46 + 24], &claimed, 4);
  }
  Entries many = {{"panel.json", good_panel}};
  for (int i = 0; i < 30; ++i) many.push_back({"img/" + std::to_string(i) + ".png", "x"});

  struct Case {
    std::string label;
    std::string filename;
    std::string body;
    int status;
    std::string text;  // the answer begins with it
  };
  const Case cases[] = {
      {"dot-dot entry", "a.zip", make_zip({{"panel.json", good_panel}, {"../x", "evil"}}), 500, "导入失败: 非法文件路径"},
      {"absolute entry", "a.zip", make_zip({{"/etc/x", "evil"}, {"panel.json", good_panel}}), 500,
       "导入失败: 非法文件路径"},
      {"nested dot-dot", "a.zip", make_zip({{"panel.json", good_panel}, {"img/../../x", "evil"}}), 500,
       "导入失败: 非法文件路径"},
      {"zip bomb", "a.zip", make_zip({{"panel.json", good_panel}, {"img/zero.png", zeros}}), 500, "导入失败: "},
      {"lying sizes", "a.zip", lying, 500, "导入失败: "},
      {"too many entries", "a.zip", make_zip(many), 500, "导入失败: "},
      {"upper-case extension", "panel.ZIP", make_zip({{"panel.json", good_panel}}), 400, "Only ZIP files allowed"},
      {"no panel.json", "a.zip", make_zip({{"img/a.png", "a"}}), 400, "Missing panel.json"},
      {"not a zip", "a.zip", "this is not an archive", 500, "导入失败: "},
      {"panel.json not JSON", "a.zip", make_zip({{"panel.json", "{"}}), 500, "导入失败: "},
      {"panel without id", "a.zip", make_zip({{"panel.json", R"({"name": "x"})"}, {"img/a.png", "a"}}), 500,
       "导入失败: "},
      {"element without id", "a.zip", make_zip({{"panel.json", R"({"id": "x", "sensor": [{}]})"}}), 500, "导入失败: "},
      {"folder in img", "a.zip", make_zip({{"panel.json", good_panel}, {"img/sub/a.png", "a"}}), 500, "导入失败: "},
      {"backslash in a picture name", "a.zip", make_zip({{"panel.json", good_panel}, {"img/we\\ird.png", "a"}}),
       500, "导入失败: "},
      {"a value the store cannot read", "a.zip",
       make_zip({{"panel.json", R"({"id": "x", "sensor": [{"id": "a", "mode": "text"}]})"}, {"img/a.png", "a"}}), 500,
       "导入失败: panel.json 中的面板无法读取: "},
      {"panel nested 100,000 deep", "a.zip",
       make_zip({{"panel.json", R"({"id": "x", "sensor": [], "n": )" + std::string(100000, '[') +
                                    std::string(100000, ']') + "}"}}),
       500, "导入失败: panel.json 不是有效的 JSON: JSON nested deeper"},
  };
  for (const Case& k : cases) {
    HttpResult r = c.post_file("/import_panel", "file", k.filename, k.body);
    EXPECT_EQ(r.status, k.status) << k.label << ": " << r.body;
    EXPECT_EQ(r.body.rfind(k.text, 0), 0u) << k.label << ": " << r.body;
    EXPECT_EQ(read_text(paths.custom_panels_file), before) << k.label;
  }
  EXPECT_FALSE(fs::exists(paths.data_dir / "x"));
  EXPECT_FALSE(fs::exists(paths.picture_dir / "zero.png"));
  EXPECT_FALSE(fs::exists(paths.picture_dir / "big.png"));
  EXPECT_EQ(std::distance(fs::directory_iterator(paths.picture_dir), fs::directory_iterator()), 2);

  // Malformed multipart bodies and a form without the field.
  EXPECT_EQ(c.post("/import_panel", "garbage", "multipart/form-data; boundary=zz").body, "No file uploaded");
  EXPECT_EQ(c.post("/import_panel", "--zz\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nabc\r\n--zz--",
                   "multipart/form-data; boundary=zz")
                .body,
            "No file uploaded");
  EXPECT_EQ(c.post_file("/import_panel", "other", "a.zip", make_zip({{"panel.json", good_panel}})).status, 400);
  EXPECT_EQ(c.get("/config").status, 200);
}

// An archive brings pictures and fonts the service reads, or nothing at all:
// a page under a picture's or a font's name is refused before anything is
// stored, and a picture is stored under its content's extension.
TEST_F(ArchiveTest, OnlyPicturesAndFontsTheServiceReadsAreTaken) {
  store_sample("keep");
  const std::string before = read_text(paths.custom_panels_file);
  const std::string good_panel = R"({"id": "x", "img": "a.png", "sensor": []})";
  const std::string page = "<html><script>alert(document.cookie)</script></html>";
  struct Case {
    const char* label;
    Entries entries;
  };
  const Case cases[] = {
      {"a page in img", {{"panel.json", good_panel}, {"img/a.png", kNeedle}, {"img/evil.html", page}}},
      {"a page named as a picture", {{"panel.json", good_panel}, {"img/a.png", page}}},
      {"a picture that does not decode", {{"panel.json", good_panel}, {"img/a.png", kNeedle.substr(0, 40)}}},
      {"a page in fonts", {{"panel.json", good_panel}, {"img/a.png", kNeedle}, {"fonts/x.html", page}}},
      {"a page named as a font", {{"panel.json", good_panel}, {"fonts/x.ttf", page}}},
  };
  for (const Case& k : cases) {
    HttpResult r = c.post_file("/import_panel", "file", "a.zip", make_zip(k.entries));
    EXPECT_EQ(r.status, 400) << k.label << ": " << r.body;
    EXPECT_EQ(r.body.rfind("导入失败: ", 0), 0u) << k.label << ": " << r.body;
    EXPECT_EQ(read_text(paths.custom_panels_file), before) << k.label;
    EXPECT_EQ(std::distance(fs::directory_iterator(paths.picture_dir), fs::directory_iterator()), 2) << k.label;
    EXPECT_FALSE(fs::exists(paths.data_dir / "fonts" / "x.html")) << k.label;
    EXPECT_FALSE(fs::exists(paths.data_dir / "fonts" / "x.ttf")) << k.label;
  }

  // A PNG under a GIF's name and a TrueType font under an OpenType name are
  // stored as what they are.
  ASSERT_EQ(c.post_file("/import_panel", "file", "a.zip",
                        make_zip({{"panel.json", R"({"id": "x", "img": "a.gif", "sensor": []})"}, {"img/a.gif", kNeedle},
                                  {"fonts/mono.otf", kFont}}))
                .status,
            200);
  const std::string stored = panels().back()["img"];
  EXPECT_EQ(fs::path(stored).extension(), ".png") << stored;
  EXPECT_TRUE(fs::exists(paths.data_dir / "fonts" / "mono.ttf"));
  EXPECT_FALSE(fs::exists(paths.data_dir / "fonts" / "mono.otf"));
  HttpResult served = c.get("/img/" + stored);
  EXPECT_EQ(served.header("content-type"), "image/png");
  EXPECT_EQ(served.body, kNeedle);
}

// A store that cannot be read now (damaged by hand, a value of a newer
// version) is kept aside byte for byte before the import replaces it; the
// imported panel joins the last good list the service holds.
TEST_F(ArchiveTest, ImportKeepsAnUnreadableStoreAsideAndJoinsTheLastGoodList) {
  const std::string zip = make_zip({{"panel.json", R"({"id": "x", "sensor": []})"}, {"img/a.png", kNeedle}});
  write_text(paths.custom_panels_file, R"([{"id": "kept", "name": "k", "checked": true, "sensor": []}])");
  ASSERT_EQ(c.get("/custom_panel").status, 200);  // the service reads the good list
  const std::vector<std::string> damaged = {"[{\"id\": \"p\", \"type\": \"six\"}]", "{\"not\": \"a list\"}", "[{", "",
                                            std::string("\0\x01\x02", 3)};
  for (const std::string& stored : damaged) {
    SCOPED_TRACE(stored);
    write_text(paths.custom_panels_file, stored);
    testing::internal::CaptureStdout();
    HttpResult r = c.post_file("/import_panel", "file", "a.zip", zip);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.status, 200) << r.body;
    const std::vector<fs::path> copies = config::damaged_copies(paths.custom_panels_file);
    ASSERT_FALSE(copies.empty());
    EXPECT_EQ(read_text(copies.back()), stored);
    const Json now = Json::parse(read_text(paths.custom_panels_file));
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0]["id"], "kept");
    EXPECT_NE(c.get("/config").body.find("<code>" + copies.back().filename().string() + "</code>"), std::string::npos);
  }
  EXPECT_EQ(config::damaged_copies(paths.custom_panels_file).size(), config::kKeptDamagedCopies);
}

TEST_F(ArchiveTest, ParallelImportsAreAllKept) {
  std::string cookie = c.cookie();
  std::string zip = make_zip({{"panel.json", R"({"id": "x", "name": "n", "img": "a.png"})"}, {"img/a.png", kNeedle}});
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      HttpClient k = web.client();
      k.set_cookie(cookie);
      for (int i = 0; i < 3; ++i) {
        if (k.post_file("/import_panel", "file", "p.zip", zip).status != 200) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  Json all = panels();
  ASSERT_EQ(all.size(), 12u);
  std::set<std::string> pictures;
  for (const Json& p : all) pictures.insert(p["img"].get<std::string>());
  EXPECT_EQ(pictures.size(), 12u);  // every import got a picture of its own
}

}  // namespace
}  // namespace cs::test
