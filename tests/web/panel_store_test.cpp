// The custom panel store: the normalising reader and the editor's save, with
// the pictures it writes and deletes.
#include "config/panel_names.h"
#include "config/panel_store.h"
#include "playback/history_store.h"
#include "support/picture_files.h"
#include "support/web_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <regex>
#include <set>
#include <thread>

namespace cs::test {
namespace {

namespace fs = std::filesystem;

// Saves panels through the web server as the editor does, then compares the stored JSON file, the
// picture directory and the result of config::load_custom_panels with what was sent. The helpers
// element, panel and save build a request, while file and has_image of StoreTest look at what it
// left on disk. A save replaces the whole list, so tests drop a panel or picture by saving again
// without it. The fixture's clock moves only when a test advances it, which makes the time in
// picture names predictable. Panel naming and random ids are also tested directly, without a
// server.
const std::string kPng = data_url("image/png", small_png());
const std::string kJpeg = data_url("image/jpeg", small_jpeg());

// A stored picture's name: its stem, "_", sixteen random hexadecimal digits, its content's extension.
bool stored_as(const Json& name, const std::string& stem, const std::string& extension) {
  // The whole name has to match, not just a part. The stem goes into the pattern unescaped, so it
  // may only hold characters without a special meaning in regular expressions, as "e1_1738544707"
  // does.
  return name.is_string() && std::regex_match(name.get<std::string>(), std::regex(stem + "_[0-9a-f]{16}\\." + extension));
}

// The base fields are the ones a save needs to accept an element. Entries of extra are assigned
// last, so they can replace a base field as well as add one.
Json element(const std::string& id, Json extra = Json::object()) {
  Json e = {{"id", id}, {"label", "cpu_percent"}, {"value", "12"}, {"width", 100}, {"height", 40}};
  for (auto& [k, v] : extra.items()) e[k] = v;
  return e;
}

// Carries the four fields without which a save does not take a panel: id, name, checked and
// sensor. Extra entries add to them or replace them.
Json panel(const std::string& id, Json sensor, Json extra = Json::object()) {
  Json p = {{"id", id}, {"name", "P " + id}, {"checked", true}, {"sensor", std::move(sensor)}};
  for (auto& [k, v] : extra.items()) p[k] = v;
  return p;
}

// The list sent is the complete new content of the store: a stored panel missing from it is
// dropped, together with pictures that nothing else uses.
HttpResult save(HttpClient& c, const Json& panels) {
  return c.post("/save_custom_panels", Json{{"panels", panels}}.dump(), "application/json");
}

// The order of members matters: the client logs in to web, and paths refers into web's state, so
// web must be constructed first. The number in secs has to equal the time at which the fixture's
// clock starts.
struct StoreTest : ::testing::Test {
  WebFixture web;
  HttpClient c = web.logged_in();
  const config::Paths& paths = web.state->paths;
  const std::string secs = std::to_string(static_cast<long long>(1738544707));
  // Reads the file anew on each call, so values taken before a save must be copied if they are
  // needed afterwards.
  Json file() { return Json::parse(read_text(paths.custom_panels_file)); }
  bool has_image(const std::string& name) { return fs::exists(paths.picture_dir / name); }
};

TEST_F(StoreTest, SavesPicturesUnderTheirNamesAndFieldOrder) {
  HttpResult r = save(c, Json::array({panel("p1", Json::array({element("e1", {{"picData", kJpeg}, {"type", 6}})}),
                                           {{"imgData", kJpeg}})}));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Json::parse(r.body), Json::parse(R"({"success": true, "saved_parents": 1, "saved_children": 1,
                                                 "rotation": {"custom_panels": false, "built_in": 0, "seconds": 5}})"));
  Json stored = file();
  const std::string background = stored[0]["img"];
  const std::string picture = stored[0]["sensor"][0]["pic"];
  // Only the element's picture carries the time of the save: the background is named "p1_" and
  // random digits, the element's picture "e1_1738544707_" and random digits.
  EXPECT_TRUE(stored_as(background, "p1", "jpg")) << background;
  EXPECT_TRUE(stored_as(picture, "e1_" + secs, "jpg")) << picture;
  EXPECT_TRUE(has_image(picture));
  EXPECT_EQ(read_text(paths.picture_dir / background), small_jpeg());
  // picData only carries the picture in the request; what is stored is the name of the file.
  EXPECT_FALSE(stored[0]["sensor"][0].contains("picData"));

  // The keys are compared as a list, so their order counts too. The last three, url, data and
  // interval, are there because the element has type 6.
  std::vector<std::string> keys;
  for (auto& [k, v] : stored[0]["sensor"][0].items()) keys.push_back(k);
  const std::vector<std::string> expected = {
      "id", "itemName", "mode", "direction", "type", "label_name2", "label", "value", "x", "y", "width", "height",
      "fontColor", "fontSize", "fontFamily", "fontWeight", "unit", "integerDigits", "decimalDigits", "textAlign",
      "minAngle", "maxAngle", "minValue", "maxValue", "xz_x", "xz_y", "pic", "url", "data", "interval"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(read_text(paths.custom_panels_file), config::config_text(stored));

  // The picture served back by name.
  HttpResult img = c.get("/img/" + background);
  EXPECT_EQ(img.status, 200);
  EXPECT_EQ(img.header("content-type"), "image/jpeg");
}

TEST_F(StoreTest, DroppedPanelsAndReplacedPicturesLoseTheirFiles) {
  ASSERT_EQ(save(c, Json::array({panel("p1", Json::array({element("e1", {{"picData", kPng}})}), {{"imgData", kPng}}),
                                 panel("p2", Json::array(), {{"imgData", kPng}})}))
                .status,
            200);
  const std::string old_pic = file()[0]["sensor"][0]["pic"];
  const std::string p1_background = file()[0]["img"];
  const std::string p2_background = file()[1]["img"];
  ASSERT_TRUE(stored_as(old_pic, "e1_" + secs, "png")) << old_pic;
  ASSERT_TRUE(has_image(old_pic));
  ASSERT_TRUE(has_image(p2_background));

  // Moving the clock gives the second upload another time in its name, 1738544712 in place of
  // 1738544707.
  web.clock.advance(5);
  Json p2 = panel("p2", Json::array(), {{"img", p2_background}});
  p2.erase("checked");  // taken only with id, name, checked and sensor
  // Panel p1 sends its background back by name and keeps the file, while its element sends new
  // data and so replaces the old picture. Panel p2 names its background too but is not taken, so
  // that file goes.
  HttpResult r = save(c, Json::array({panel("p1", Json::array({element("e1", {{"picData", kPng}})}), {{"img", p1_background}}), p2}));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Json::parse(r.body)["saved_parents"], 1);
  const std::string new_pic = file()[0]["sensor"][0]["pic"];
  EXPECT_TRUE(stored_as(new_pic, "e1_" + std::to_string(1738544707 + 5), "png")) << new_pic;
  EXPECT_TRUE(has_image(new_pic));
  EXPECT_FALSE(has_image(old_pic));
  EXPECT_FALSE(has_image(p2_background));
  EXPECT_TRUE(has_image(p1_background));
}

TEST_F(StoreTest, PicturesOfBuiltInPanelsAreNeverDeleted) {
  // A built-in gauge's picture lives in img/ too; a custom panel that used a
  // file of the same name and stops using it must not take it away.
  Json config = Json::parse(read_text(paths.config_file));
  // The built-in panel refers to needle.png, and this reference alone must keep the file once no
  // custom panel uses it.
  config["diy"] = Json::array({{{"id", "b1"}, {"type", 5}, {"img", "bg.png"},
                                {"sensor", Json::array({{{"mode", 4}, {"pic", "needle.png"}}})}}});
  write_text(paths.config_file, config.dump(2));
  fs::create_directories(paths.picture_dir);
  write_text(paths.picture_dir / "needle.png", "png");
  // The custom panel has to use the picture first: only a picture that was in use before a save
  // and no longer is afterwards comes up for deletion.
  ASSERT_EQ(save(c, Json::array({panel("p1", Json::array({element("e1", {{"pic", "needle.png"}})}))})).status, 200);
  ASSERT_EQ(save(c, Json::array({panel("p1", Json::array())})).status, 200);
  EXPECT_TRUE(has_image("needle.png"));

  // Without a readable configuration the store cannot tell, and deletes nothing.
  write_text(paths.picture_dir / "own.png", "png");
  ASSERT_EQ(save(c, Json::array({panel("p1", Json::array({element("e1", {{"pic", "own.png"}})}))})).status, 200);
  // No built-in panel uses own.png, so with a readable configuration the next save would delete
  // it. The save itself must still succeed.
  write_text(paths.config_file, "{broken");
  ASSERT_EQ(save(c, Json::array({panel("p1", Json::array())})).status, 200);
  EXPECT_TRUE(has_image("own.png"));
}

TEST_F(StoreTest, ElementRulesAndConversions) {
  // The first element shows the conversions: 120.7 is cut to 120 and the text " 41 " becomes the
  // number 41. The second has no value field and is left out without failing the save.
  Json sensor = Json::array({element("keep", {{"width", 120.7}, {"type", 5}, {"height", " 41 "}}),
                             Json{{"id", "novalue"}, {"label", "x"}, {"width", 1}, {"height", 1}}});
  ASSERT_EQ(save(c, Json::array({panel("p1", sensor)})).status, 200);
  Json e = file()[0]["sensor"];
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["width"], 120);
  EXPECT_EQ(e[0]["height"], 41);
  // An element of type 5 is stored without url, data and interval; the reader supplies them as
  // empty texts and 60, so readers of the loaded panel find them regardless of type.
  EXPECT_FALSE(e[0].contains("url"));
  Json loaded = config::load_custom_panels(paths)[0]["sensor"][0];
  EXPECT_EQ(loaded["url"], "");
  EXPECT_EQ(loaded["data"], "");
  EXPECT_EQ(loaded["interval"], 60);
}

TEST_F(StoreTest, GraphElementsKeepTheirFieldsAndOthersStayAsTheyWere) {
  // The fields are listed in the order in which they must be stored, since the same object
  // supplies the expected values further down.
  const Json drawing = {{"points", ""}, {"period", 0.5}, {"lineColor", "#ff800080"}, {"lineWidth", 3},
                        {"fillColor", ""}, {"gridLines", 4}, {"gridColor", "#ffffff40"}};
  Json graph = element("g", {{"mode", 5}, {"minValue", ""}, {"maxValue", 80.5}});
  for (auto& [k, v] : drawing.items()) graph[k] = v;
  // A text element that carries graph fields (say, switched away from a graph) stores none of them.
  Json text = element("t", {{"mode", 1}});
  for (auto& [k, v] : drawing.items()) text[k] = v;
  ASSERT_EQ(save(c, Json::array({panel("p1", Json::array({graph, text}))})).status, 200);

  // The same checks run on the raw file and on the reader's output, so neither the save nor the
  // reader may change these fields.
  for (const Json& stored : {file()[0]["sensor"], config::load_custom_panels(paths)[0]["sensor"]}) {
    const Json& g = stored[0];
    EXPECT_EQ(g["minValue"], "");
    EXPECT_EQ(g["maxValue"], 80.5);
    std::vector<std::string> tail;
    for (auto& [k, v] : g.items()) tail.push_back(k);
    // Cuts the list down to its last seven keys, as many as drawing has, so the graph's own fields
    // must come at the very end.
    tail.erase(tail.begin(), tail.end() - static_cast<long>(drawing.size()));
    EXPECT_EQ(tail, (std::vector<std::string>{"points", "period", "lineColor", "lineWidth", "fillColor", "gridLines",
                                              "gridColor"}));
    for (auto& [k, v] : drawing.items()) EXPECT_EQ(g[k], v) << k;
    for (auto& [k, v] : drawing.items()) EXPECT_FALSE(stored[1].contains(k)) << k;
    // An empty scale end is kept for graphs only; the text element, which sent none, gets the
    // ordinary default of 0.
    EXPECT_EQ(stored[1]["minValue"], 0);
  }

  // Hand-made records: a graph without a scale reads as automatic, values of
  // the wrong kind are left out; a bad value sent by the editor is refused.
  write_text(paths.custom_panels_file,
             R"([{"id": "a", "sensor": [{"id": "b", "mode": 5, "lineColor": {"r": 1}, "points": 30}]}])");
  Json g = config::load_custom_panels(paths)[0]["sensor"][0];
  EXPECT_EQ(g["minValue"], "");
  EXPECT_EQ(g["maxValue"], "");
  EXPECT_FALSE(g.contains("lineColor"));
  EXPECT_EQ(g["points"], 30);
  const std::string before = read_text(paths.custom_panels_file);
  // One value of the wrong kind each: a list as a colour, null as a scale end and a boolean as a
  // number of lines. The reader would pass over such a value, but a save has to refuse the whole
  // request and leave the file as it is.
  for (const Json& bad : {Json{{"lineColor", Json::array()}}, Json{{"minValue", nullptr}}, Json{{"gridLines", true}}}) {
    Json sent = element("g", {{"mode", 5}});
    for (auto& [k, v] : bad.items()) sent[k] = v;
    HttpResult r = save(c, Json::array({panel("p1", Json::array({sent}))}));
    EXPECT_EQ(r.status, 400) << bad.dump();
    EXPECT_EQ(read_text(paths.custom_panels_file), before);
  }
}

// A picture-by-value element: each row's new picture becomes a file of its
// own, the rows are stored after the common fields, read back and saved to the
// same bytes; rows the editor could not have sent are refused.
TEST_F(StoreTest, PictureRowsAreSavedWithTheirPicturesAndRefusedWhenMalformed) {
  // The rows cover three ways to name a picture: new data only, the name of a file, and new data
  // together with an old name, where the data wins.
  const Json rows = Json::array({{{"upTo", 30}, {"pic", ""}, {"picData", kPng}},
                                 {{"equals", "on"}, {"pic", "lamp.png"}},
                                 {{"pic", "old.png"}, {"picData", kJpeg}}});
  ASSERT_EQ(save(c, Json::array({panel("p1", Json::array({element("e1", {{"mode", 6}, {"pictures", rows}})}))})).status,
            200);
  const Json stored = file()[0]["sensor"][0];
  ASSERT_EQ(stored["pictures"].size(), 3u);
  const Json& first = stored["pictures"][0]["pic"];
  const Json& third = stored["pictures"][2]["pic"];
  // The number after the element's id is the row's position counted from one. The second row
  // uploads nothing but still counts, so the third row's file is "e1_3_" and not "e1_2_".
  EXPECT_TRUE(stored_as(first, "e1_1_" + secs, "png")) << first;
  EXPECT_TRUE(stored_as(third, "e1_3_" + secs, "jpg")) << third;
  const Json want = Json::array({{{"upTo", 30}, {"pic", first}}, {{"equals", "on"}, {"pic", "lamp.png"}}, {{"pic", third}}});
  EXPECT_EQ(stored["pictures"], want);
  EXPECT_EQ(stored.items().begin().key(), "id");
  // The rows come after all common fields, so an element without rows is laid out as if they did
  // not exist.
  EXPECT_EQ(std::prev(stored.end()).key(), "pictures");
  EXPECT_EQ(stored["pic"], "");
  EXPECT_EQ(read_text(paths.picture_dir / first.get<std::string>()), small_png());
  EXPECT_TRUE(has_image(third.get<std::string>()));
  EXPECT_EQ(config::load_custom_panels(paths)[0]["sensor"][0]["pictures"], want);
  const std::string bytes = read_text(paths.custom_panels_file);
  // What the reader returns holds file names and no picData, so saving it stores no new picture
  // and no new random name, and the bytes can be equal.
  ASSERT_EQ(save(c, config::load_custom_panels(paths)).status, 200);
  EXPECT_EQ(read_text(paths.custom_panels_file), bytes);

  auto sent_rows = [](Json list) { return element("e1", {{"mode", 6}, {"pictures", std::move(list)}}); };
  Json too_many = Json::array();
  // 33 rows are one more than the limit of 32.
  for (int i = 0; i < 33; ++i) too_many.push_back({{"upTo", i}, {"pic", "a.png"}});
  // Apart from the first two, which are not a list and not a list of objects, each entry breaks
  // one rule. A limit must be a number, a comparison text of at most 256 characters, and a row may
  // not have both. A picture name must be text and shorter than 256 characters. A row without a
  // condition may only come last.
  const Json refused[] = {
      "a.png",
      Json::array({"a.png"}),
      Json::array({{{"upTo", "5"}, {"pic", "a.png"}}}),
      Json::array({{{"upTo", nullptr}, {"pic", "a.png"}}}),
      Json::array({{{"equals", 5}, {"pic", "a.png"}}}),
      Json::array({{{"equals", std::string(257, 'x')}, {"pic", "a.png"}}}),
      Json::array({{{"upTo", 1}, {"equals", "1"}, {"pic", "a.png"}}}),
      Json::array({{{"upTo", 1}, {"pic", 5}}}),
      Json::array({{{"upTo", 1}, {"pic", std::string(256, 'p')}}}),
      Json::array({{{"pic", "a.png"}}, {{"upTo", 1}, {"pic", "b.png"}}}),
      too_many,
  };
  for (const Json& list : refused) {
    // The file is compared after each refusal, so a request that is refused must not have stored
    // part of itself.
    HttpResult r = save(c, Json::array({panel("p1", Json::array({sent_rows(list)}))}));
    EXPECT_EQ(r.status, 400) << list.dump();
    EXPECT_EQ(read_text(paths.custom_panels_file), bytes) << list.dump();
  }
}

// Rows of a hand-made or older record are read leniently: what cannot be read
// is left out or defaulted, and nothing after the first row without a condition
// (it is never reached) or past 32 rows is kept.
TEST_F(StoreTest, PictureRowsAreReadLeniently) {
  Json many = Json::array();
  for (int i = 0; i < 40; ++i) many.push_back({{"upTo", i}, {"pic", "n.png"}});
  // In the first case four of nine rows survive. "12.5" is read as a number, the comparison 5
  // becomes "5" and its picture 7 an empty name, and upTo wins over equals where both are given.
  // The junk text, the limit "warm", the overlong comparison and the list go. The row with d.png
  // has no condition, so after.png behind it is dropped.
  const struct {
    Json pictures;
    Json read;
  } cases[] = {
      {Json::array({{{"upTo", "12.5"}, {"pic", "a.png"}}, "junk", {{"upTo", "warm"}, {"pic", "b.png"}},
                    {{"equals", 5}, {"pic", 7}}, {{"upTo", 1}, {"equals", "z"}, {"pic", "c.png"}},
                    {{"equals", std::string(300, 'x')}, {"pic", "long.png"}}, {{"equals", Json::array()}},
                    {{"pic", "d.png"}}, {{"upTo", 3}, {"pic", "after.png"}}}),
       Json::array({{{"upTo", 12.5}, {"pic", "a.png"}}, {{"equals", "5"}, {"pic", ""}}, {{"upTo", 1}, {"pic", "c.png"}},
                    {{"pic", "d.png"}}})},
      {"not a list", Json::array()},
      {nullptr, Json::array()},
      {many, Json(many.begin(), many.begin() + 32)},
  };
  for (const auto& c : cases) {
    Json e = {{"id", "e"}, {"mode", 6}};
    // A null in the table means that the field is missing from the record, not that it is stored
    // as null.
    if (!c.pictures.is_null()) e["pictures"] = c.pictures;
    // The file is written directly because a save would refuse most of these rows.
    write_text(paths.custom_panels_file, Json::array({{{"id", "p"}, {"sensor", Json::array({e})}}}).dump());
    EXPECT_EQ(config::load_custom_panels(paths)[0]["sensor"][0]["pictures"], c.read) << c.pictures.dump();
  }
}

// Every row's picture is kept while a panel uses it; a row's picture that is
// replaced or dropped is deleted with the save.
TEST_F(StoreTest, PicturesOfRowsAreKeptWhileUsed) {
  auto rows_element = [](Json rows) { return element("e1", {{"mode", 6}, {"pictures", std::move(rows)}}); };
  ASSERT_EQ(save(c, Json::array({panel("p1", Json::array({rows_element(Json::array(
                                                   {{{"upTo", 1}, {"pic", ""}, {"picData", kPng}},
                                                    {{"pic", ""}, {"picData", kPng}}}))}))}))
                .status,
            200);
  const Json saved = file()[0]["sensor"][0]["pictures"];
  const std::string first = saved[0]["pic"], second = saved[1]["pic"];
  EXPECT_TRUE(stored_as(first, "e1_1_" + secs, "png")) << first;
  EXPECT_TRUE(stored_as(second, "e1_2_" + secs, "png")) << second;
  ASSERT_TRUE(has_image(first));
  ASSERT_TRUE(has_image(second));
  // The set holds the rows' files and nothing else: the empty names of the background and of the
  // element's own picture must not appear in it.
  EXPECT_EQ(config::collect_images(file()), (std::set<std::string>{first, second}));

  web.clock.advance(5);
  // The first row sends only its name and keeps its file. The second sends its old name with new
  // data, so it gets a new file and the old one is deleted.
  ASSERT_EQ(save(c, Json::array({panel("p1", Json::array({rows_element(Json::array(
                                                   {{{"upTo", 1}, {"pic", first}},
                                                    {{"pic", second}, {"picData", kPng}}}))}))}))
                .status,
            200);
  const std::string third = file()[0]["sensor"][0]["pictures"][1]["pic"];
  EXPECT_TRUE(stored_as(third, "e1_2_" + std::to_string(1738544707 + 5), "png")) << third;
  EXPECT_TRUE(has_image(first));
  EXPECT_FALSE(has_image(second));
  EXPECT_TRUE(has_image(third));

  // Without rows nothing refers to the two remaining files, so this save must delete both.
  ASSERT_EQ(save(c, Json::array({panel("p1", Json::array({rows_element(Json::array())}))})).status, 200);
  EXPECT_FALSE(has_image(first));
  EXPECT_FALSE(has_image(third));
}

TEST_F(StoreTest, FailuresAnswerTheirStatusAndLeaveTheStoreAlone) {
  // Gives the store one panel with a picture, so that a failing request has something it could
  // damage.
  ASSERT_EQ(save(c, Json::array({panel("p1", Json::array(), {{"imgData", kPng}})})).status, 200);
  const std::string before = read_text(paths.custom_panels_file);
  const std::string p1_background = file()[0]["img"];
  struct Case {
    std::string body;
    int status;
    std::string error_prefix;
  };
  auto body = [](Json panels) { return Json{{"panels", panels}}.dump(); };
  // Both statuses occur on purpose. Values that cannot be converted or decoded give 400, and so do
  // broken JSON and data that is no picture. A missing panels list, an element without a width and
  // picData without a colon give 500.
  const Case cases[] = {
      {"{not json", 400, "无效的JSON格式"},
      {"{}", 500, "服务器错误: "},
      {body(Json::array({panel("p9", Json::array({element("e", {{"width", "abc"}})}))})), 400, "数值类型错误: "},
      {body(Json::array({panel("p9", Json::array({element("e", {{"mode", nullptr}})}))})), 400, "数值类型错误: "},
      {body(Json::array({panel("p9", Json::array({Json{{"id", "e"}, {"label", "l"}, {"value", "v"}, {"height", 1}}}))})),
       500, "服务器错误: "},
      {body(Json::array({panel("p9", Json::array({element("e", {{"picData", "data:image/png;base64,@@@@"}})}))})), 400,
       "数值类型错误: "},
      {body(Json::array({panel("p9", Json::array({element("e", {{"picData", "nocolon,AAAA"}})}))})), 500,
       "服务器错误: "},
      {body(Json::array({panel("p9", Json::array({element("e", {{"picData", data_url("image/png", "not a picture")}})}))})),
       400, "图片格式不支持: "},
  };
  // None of these requests contains p1, so one that got as far as storing would drop that panel
  // and delete its background. Both must still be there after every failure.
  for (const Case& k : cases) {
    HttpResult r = c.post("/save_custom_panels", k.body, "application/json");
    EXPECT_EQ(r.status, k.status) << k.body;
    std::string error = Json::parse(r.body).value("error", "");
    // rfind with position 0 finds the prefix only at the very start of the text, so this tests
    // what the message begins with.
    EXPECT_EQ(error.rfind(k.error_prefix, 0), 0u) << error;
    EXPECT_EQ(read_text(paths.custom_panels_file), before);
    EXPECT_TRUE(has_image(p1_background));
  }
  EXPECT_FALSE(fs::exists(paths.data_dir / "e_1738544707.png"));
  // A background that does not decode, or is no text, is printed and the panel saved without it.
  const std::pair<Json, const char*> backgrounds[] = {{"data:image/png;base64,!!", "图片保存失败: "},
                                                      {5, "图片保存失败: imgData is not text\n"}};
  for (const auto& [data, line] : backgrounds) {
    testing::internal::CaptureStdout();
    const int status = save(c, Json::array({panel("p3", Json::array(), {{"imgData", data}})})).status;
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 200) << data;
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(file()[0]["img"], "");
  }
  // The saves of p3 have replaced p1 by now, so its background is no longer used and has to be
  // gone.
  EXPECT_FALSE(has_image(p1_background));
}

// Only pictures the screen shows are stored, named after their content and
// never over a file that is there already: a built-in picture, another
// panel's, anything.
TEST_F(StoreTest, UploadsAreCheckedPicturesUnderNamesOfTheirOwn) {
  const std::string page = data_url("text/html", "<script>alert(1)</script>");
  // The same bytes are sent twice, first as an element's picture, which refuses the whole save,
  // and then as a background, which is left out.
  HttpResult refused = save(c, Json::array({panel("p1", Json::array({element("e1", {{"picData", page}})}))}));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(Json::parse(refused.body).value("error", "").rfind("图片格式不支持: ", 0), 0u) << refused.body;
  ASSERT_EQ(save(c, Json::array({panel("p1", Json::array(), {{"imgData", page}})})).status, 200);
  EXPECT_EQ(file()[0]["img"], "");  // the background is left out, the panel kept

  fs::create_directories(paths.picture_dir);
  const std::string built_in = small_png(2, 2);
  // Takes the plain name that a background of a panel called theme1_ring_cpu could claim. Its
  // bytes are compared after the save to show that it was not overwritten.
  write_bytes((paths.picture_dir / "theme1_ring_cpu.png").string(), built_in);
  const std::string png_said_gif = data_url("image/gif", small_png());
  // Provokes as many name clashes as possible: two panels with one id, two elements with one id,
  // and an id equal to the stem of an existing file. The id "../e" also holds a path, and one PNG
  // is announced as a GIF.
  HttpResult r = save(c, Json::array({panel("theme1_ring_cpu", Json::array({element("../e", {{"picData", kPng}}),
                                                                         element("../e", {{"picData", kPng}})}),
                                            {{"imgData", png_said_gif}}),
                                      panel("theme1_ring_cpu", Json::array(), {{"imgData", kPng}})}));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(read_text(paths.picture_dir / "theme1_ring_cpu.png"), built_in);
  const Json stored = file();
  // The set starts with the name that is already taken, so insert fails both for two uploads
  // sharing a name and for an upload landing on the built-in picture.
  std::set<std::string> names = {"theme1_ring_cpu.png"};
  for (const std::string name : {stored[0]["img"], stored[0]["sensor"][0]["pic"], stored[0]["sensor"][1]["pic"], stored[1]["img"]}) {
    EXPECT_TRUE(names.insert(name).second) << name << " is used twice";
    EXPECT_TRUE(has_image(name)) << name;
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
  }
  EXPECT_TRUE(stored_as(stored[0]["img"], "theme1_ring_cpu", "png")) << stored[0]["img"];
  // Only the last part of "../e" ends up in the name, so the picture stays within its directory.
  EXPECT_TRUE(stored_as(stored[0]["sensor"][0]["pic"], "e_" + secs, "png")) << stored[0]["sensor"][0]["pic"];
  // The extension follows the content and not the announced type, so the PNG sent as a GIF must
  // not have left a .gif file.
  for (const auto& entry : fs::directory_iterator(paths.picture_dir)) {
    EXPECT_EQ(entry.path().extension(), ".png") << entry.path();
  }
  HttpResult served = c.get("/img/" + stored[0]["img"].get<std::string>());
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.header("content-type"), "image/png");
}

TEST_F(StoreTest, ReaderFillsMissingFieldsAndRefusesBadValues) {
  // The first panel has no id, name or type and the second a number as its id, so defaults and
  // conversion to text are both covered.
  write_text(paths.custom_panels_file, R"([{"sensor": [{"label": "a", "width": "55"}]}, {"id": 7, "checked": true}])");
  Json panels = config::load_custom_panels(paths);
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_EQ(panels[0]["id"].get<std::string>().size(), 32u);
  EXPECT_EQ(panels[0]["name"], "未命名面板");
  EXPECT_EQ(panels[0]["type"], 6);
  EXPECT_EQ(panels[0]["sensor"][0]["width"], 55);
  EXPECT_EQ(panels[0]["sensor"][0]["itemName"], "未命名子项");
  EXPECT_EQ(panels[1]["id"], "7");
  // The made-up id is not written back, so a caller must not rely on it to find the same panel
  // after another read.
  EXPECT_NE(config::load_custom_panels(paths)[0]["id"], panels[0]["id"]);  // a fresh id on every read

  write_text(paths.custom_panels_file, R"([{"id": "a", "sensor": [{"id": "b", "width": "x"}]}])");
  // A width that is no number must not throw out of the reader: it prints the error and returns an
  // empty list.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(config::load_custom_panels(paths).empty());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Error loading panels: "), std::string::npos);
}

// A panel without a name gets the next free number: blanks count as no name,
// a name already taken is skipped, named panels and other records stay.
TEST(PanelNames, UnnamedPanelsGetTheNextFreeNumber) {
  struct Case {
    const char* panels;
    const char* pattern;
    const char* names;
  };
  // In the third case "Panel 1" is taken, so the first blank name becomes "Panel 2". " Panel 3 "
  // counts as taken despite its spaces, so the last becomes "Panel 4". A name of null is filled
  // in, while a record without the field and the number 5 stay as they are. A pattern without {n}
  // is used as it is once, then with " 2" added.
  const Case cases[] = {
      {R"([{"name": ""}])", "Panel {n}", R"(["Panel 1"])"},
      {R"([{"name": " \t"}, {}, {"name": null}])", "Panel {n}", R"(["Panel 1", null, "Panel 2"])"},
      {R"([{"name": ""}, {"name": "Panel 1"}, {"name": " Panel 3 "}, {"name": ""}])", "Panel {n}",
       R"(["Panel 2", "Panel 1", " Panel 3 ", "Panel 4"])"},
      {R"([{"name": "CPU"}, {"name": "面板 1"}, {"name": ""}])", "面板 {n}", R"(["CPU", "面板 1", "面板 2"])"},
      {R"([{"name": ""}, {"name": ""}])", "Board", R"(["Board", "Board 2"])"},
      {R"([{"name": 5}, {"name": ""}])", "{n}", R"([5, "1"])"},
  };
  for (const Case& k : cases) {
    Json panels = Json::parse(k.panels);
    // The unnamed panels are counted before the call, because afterwards they all have names. The
    // result of the call must equal this count.
    const std::size_t unnamed = static_cast<std::size_t>(
        std::count_if(panels.begin(), panels.end(), [](const Json& p) { return config::unnamed_panel(p); }));
    EXPECT_EQ(config::name_unnamed_panels(panels, k.pattern), unnamed) << k.panels;
    Json names = Json::array();
    // A panel without a name field yields null here, so the list keeps one entry for each panel.
    for (const Json& p : panels) names.push_back(p.value("name", Json()));
    EXPECT_EQ(names, Json::parse(k.names)) << k.panels;
  }
  // Anything that is not a list is accepted and names nothing, so callers need not check the shape
  // first.
  Json not_a_list = Json::object();
  EXPECT_EQ(config::name_unnamed_panels(not_a_list, "Panel {n}"), 0u);
  EXPECT_EQ(config::next_panel_name(Json::parse(R"([{"name": "Panel 1"}, {"name": "Panel 2"}])"), "Panel {n}"), "Panel 3");
}

// A file whose panels lost their names lists them by numbered ones in the
// page's language, and a save names the panels sent without one.
TEST_F(StoreTest, PanelsWithoutANameAreListedAndSavedWithNumberedOnes) {
  // The language setting decides the pattern: with 1 the names start with "Panel", and with 2, set
  // further down, with "パネル".
  ASSERT_EQ(c.post_form("/config", {{"language", "1"}}).status, 302);
  write_text(paths.custom_panels_file,
             R"([{"id": "a", "name": "", "checked": true, "sensor": []}, {"id": "b", "name": "Panel 1", "checked": true,
                 "sensor": []}, {"id": "c", "name": "  ", "checked": false, "sensor": []}])");
  const std::string stored_text = read_text(paths.custom_panels_file);
  const Json page = page_data(c.get("/custom_panel"));
  Json listed = Json::array();
  for (const Json& p : page["custom_panels"]) listed.push_back(p["name"]);
  // "Panel 1" belongs to the second panel, so the blank ones before and after it get 2 and 3,
  // although the first comes earlier in the list.
  EXPECT_EQ(listed, Json::parse(R"(["Panel 2", "Panel 1", "Panel 3"])"));
  EXPECT_EQ(read_text(paths.custom_panels_file), stored_text);  // listing writes nothing

  ASSERT_EQ(c.post_form("/config", {{"language", "2"}}).status, 302);
  // The same layout as above, now sent in a save: the middle panel holds number 1, so the others
  // are stored with 2 and 3.
  Json sent = Json::array({panel("x", Json::array()), panel("y", Json::array()), panel("z", Json::array())});
  sent[0]["name"] = "";
  sent[1]["name"] = "パネル 1";
  sent[2]["name"] = " ";
  ASSERT_EQ(save(c, sent).status, 200);
  Json saved = Json::array();
  for (const Json& p : file()) saved.push_back(p["name"]);
  EXPECT_EQ(saved, Json::parse(R"(["パネル 2", "パネル 1", "パネル 3"])"));
}

// A save of what the store reads back writes the same bytes; elements other
// than graphs get no field of a graph, and a graph keeps its own fields and an
// empty or fractional scale as sent.
TEST_F(StoreTest, SavedPanelsReadBackAndSaveToTheSameBytes) {
  const std::vector<std::string> common = {
      "id", "itemName", "mode", "direction", "type", "label_name2", "label", "value", "x", "y", "width", "height",
      "fontColor", "fontSize", "fontFamily", "fontWeight", "unit", "integerDigits", "decimalDigits", "textAlign",
      "minAngle", "maxAngle", "minValue", "maxValue", "xz_x", "xz_y", "pic"};
  // Appends the extra keys after the common ones. For a graph with an HTTP source, url, data and
  // interval come before the graph's own fields.
  auto plus = [&](std::vector<std::string> more) {
    std::vector<std::string> keys = common;
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
  };
  // gridColor is sent first but must be stored last: the order in the file is fixed and does not
  // follow the request.
  const Json graph_fields = {{"mode", 5}, {"minValue", ""}, {"maxValue", 12.5}, {"gridColor", "#ffffff40"},
                             {"points", 120}, {"period", 0.5}, {"lineColor", "#00ff00"}, {"lineWidth", 2},
                             {"fillColor", "#00ff0040"}, {"gridLines", 4}};
  struct Case {
    const char* name;
    Json element;
    std::vector<std::string> keys;
    Json min_value;
    Json max_value;
  };
  // The same kind of scale value is treated by mode: for the text element "7" becomes the number 7
  // and a missing maximum 100, while a graph keeps "-1" as text and reads a missing end as empty.
  // The graph with only points gets that one field and no defaults for the rest.
  const Case cases[] = {
      {"text", element("t", {{"mode", 1}, {"minValue", "7"}, {"points", 5}, {"lineColor", "#fff"}}), common, 7, 100},
      {"bar from an HTTP source", element("b", {{"mode", 3}, {"type", 6}, {"url", "http://x/"}}),
       plus({"url", "data", "interval"}), 0, 100},
      {"graph", element("g", graph_fields),
       plus({"points", "period", "lineColor", "lineWidth", "fillColor", "gridLines", "gridColor"}), "", 12.5},
      {"graph without its own fields", element("h", {{"mode", 5}}), common, "", ""},
      {"graph from an HTTP source", element("i", {{"mode", 5}, {"type", 6}, {"points", 3}, {"minValue", "-1"}}),
       plus({"url", "data", "interval", "points"}), "-1", ""},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(save(c, Json::array({panel("p1", Json::array({k.element}))})).status, 200) << k.name;
    const std::string first = read_text(paths.custom_panels_file);
    const Json stored = file()[0]["sensor"][0];
    std::vector<std::string> keys;
    for (auto& [key, v] : stored.items()) keys.push_back(key);
    EXPECT_EQ(keys, k.keys) << k.name;
    EXPECT_EQ(stored["minValue"], k.min_value) << k.name;
    EXPECT_EQ(stored["maxValue"], k.max_value) << k.name;

    const Json loaded = config::load_custom_panels(paths);
    ASSERT_EQ(loaded.size(), 1u) << k.name;
    // The reader can add fields that the file does not have, such as url for an element of another
    // type, and this save must leave them out again for the bytes to match.
    ASSERT_EQ(save(c, loaded).status, 200) << k.name;
    EXPECT_EQ(read_text(paths.custom_panels_file), first) << k.name;
  }
}

// A save drops the graph lines of elements no stored panel has any more; the
// lines of the graphs it keeps, and of the built-in panels, go on.
TEST_F(StoreTest, SavesDropTheLinesOfGraphsThatAreGone) {
  Json config = Json::parse(read_text(paths.config_file));
  const Json built_in_graph = {{"mode", 5}, {"type", 1}, {"label", "DATE_s"}};
  config["diy"] = Json::array({{{"id", "b1"}, {"type", 5}, {"img", ""}, {"sensor", Json::array({built_in_graph})}}});
  write_text(paths.config_file, config.dump(2));
  const Json g = element("g", {{"mode", 5}, {"type", 5}, {"label", "t"}, {"label_name2", "cpu"}});
  Json shown = g;
  shown["label"] = "cpu['t']";  // as the screen draws it
  // The keys differ from the plain element in two ways: the label is the rewritten one, and the
  // position is 1 because the save below puts e1 in front of the graph.
  const playback::GraphKey kept = playback::graph_key("p1", 1, shown);
  const playback::GraphKey built_in = playback::graph_key("b1", 0, built_in_graph);
  // In the panel saved below, position 0 holds e1, which is no graph, and there is no panel p2, so
  // the lines under these two keys have no owner.
  const playback::GraphKey moved = playback::graph_key("p1", 0, shown);
  const playback::GraphKey other_panel = playback::graph_key("p2", 1, shown);
  playback::HistoryStore& lines = web.state->graph_history;
  auto have = [&](const playback::GraphKey& k) { return !lines.samples(k).values.empty(); };
  // One sample each is enough to tell a line that exists from one that was dropped.
  for (const auto& k : {kept, built_in, moved, other_panel}) lines.sample(k, 10, 0, {}, 1);

  ASSERT_EQ(save(c, Json::array({panel("p1", Json::array({element("e1"), g}))})).status, 200);
  EXPECT_TRUE(have(kept));
  EXPECT_TRUE(have(built_in));
  EXPECT_FALSE(have(moved));
  EXPECT_FALSE(have(other_panel));

  // Another source: a new line, the old one dropped.
  Json relabelled = g;
  relabelled["label"] = "u";
  // The graph keeps its panel, id and position, but its label is part of the key, so the samples
  // of the old source must not go on under the new one.
  ASSERT_EQ(save(c, Json::array({panel("p1", Json::array({element("e1"), relabelled}))})).status, 200);
  EXPECT_FALSE(have(kept));
  EXPECT_TRUE(have(built_in));
}

TEST_F(StoreTest, ParallelSavesKeepAWholeFile) {
  std::string cookie = c.cookie();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The number t is captured by value because the loop changes it while threads are running. The
    // other captures are references and stay valid since all threads are joined before the test
    // ends.
    threads.emplace_back([&, t] {
      HttpClient k = web.client();
      k.set_cookie(cookie);
      for (int i = 0; i < 8; ++i) {
        Json panels = Json::array({panel("t" + std::to_string(t), Json::array({element("e" + std::to_string(i))}))});
        // Other threads are saving while this one reads, so the file has to be complete JSON at
        // every moment and not only after the last save. Failures are counted in an atomic and
        // checked once after the join.
        if (save(k, panels).status != 200 || !Json::accept(read_text(paths.custom_panels_file))) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // Each request holds a single panel and replaces the list, so the last of the 32 saves leaves
  // one; more would mean that saves had been mixed.
  EXPECT_EQ(file().size(), 1u);
}

TEST(PanelIds, RandomUuids) {
  // The text form has 32 hexadecimal digits and four hyphens, the first at index 8. Index 14 holds
  // the version digit, which is 4 for random UUIDs.
  std::string uuid = config::random_uuid();
  EXPECT_EQ(uuid.size(), 36u);
  EXPECT_EQ(uuid[8], '-');
  EXPECT_EQ(uuid[14], '4');
  EXPECT_NE(config::random_uuid(), uuid);
}

}  // namespace
}  // namespace cs::test
