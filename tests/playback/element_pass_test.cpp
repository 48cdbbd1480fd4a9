#include "playback/element_pass.h"

#include "device/damage_encoder.h"
#include "device/protocol.h"
#include "playback/budgets.h"
#include "playback/history_store.h"
#include "support/heavy_panel.h"
#include "support/pass_parts.h"
#include "support/picture_files.h"
#include "support/png_fixture.h"
#include "support/temp_dir.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>

namespace cs::playback {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
namespace fs = std::filesystem;

constexpr std::uint8_t kBg[4] = {10, 20, 30, 255};

raster::Image solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  raster::Image img(w, h);
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = r;
    img.rgba[i + 1] = g;
    img.rgba[i + 2] = b;
    img.rgba[i + 3] = a;
  }
  return img;
}

struct PassFixture : testing::Test {
  test::TempDir dir;
  test::PassParts state{dir / "data", dir / "res"};
  std::unique_ptr<ElementPassContext, void (*)(ElementPassContext*)> ctx{make_element_pass_context(state.pass())};
  raster::Image background = solid(raster::kFrameWidth, raster::kFrameHeight, kBg[0], kBg[1], kBg[2]);
  raster::Image frame;
  std::chrono::system_clock::time_point clock = std::chrono::system_clock::now();

  PassFixture() {
    fs::create_directories(state.paths.picture_dir);
    fs::create_directories(state.paths.resource_dir / "sys_img");
    fs::create_directories(state.paths.data_dir / "fonts");
    fs::create_symlink(fs::path(build_paths::source_dir) / "resources/fonts/default_font.ttf",
                       state.paths.data_dir / "fonts/default_font.ttf");
    put_picture("red100.png", solid(100, 100, 255, 0, 0));
    put_picture("bar200.png", solid(200, 10, 0, 255, 0));
    put_picture("half.png", solid(20, 10, 255, 255, 255, 128));
    put_picture("needle.png", solid(20, 10, 0, 0, 255));
    test::write_bytes((state.paths.resource_dir / "sys_img/bar200.png").string(),
                      test::encode_png_rgba(solid(200, 10, 0, 0, 255)));
  }

  void put_picture(const std::string& name, const raster::Image& img) {
    test::write_bytes((state.paths.picture_dir / name).string(), test::encode_png_rgba(img));
  }

  // Draws one frame and returns what it printed.
  std::string draw(const Json& sensor, bool panel_just_shown = true) {
    frame = background;
    CaptureStdout();
    try {
      draw_panel_elements(*ctx, frame, sensor, clock, panel_just_shown);
    } catch (...) {
      GetCapturedStdout();
      throw;
    }
    return GetCapturedStdout();
  }

  bool changed(int x, int y) const {
    const std::uint8_t* p = frame.pixel(x, y);
    return p[0] != kBg[0] || p[1] != kBg[1] || p[2] != kBg[2] || p[3] != kBg[3];
  }

  raster::Box changed_box() const {
    raster::Box b;
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x)
        if (changed(x, y)) b = raster::unite(b, raster::Box{x, y, x + 1, y + 1});
    return b;
  }

  int changed_in_row(int y) const {
    int n = 0;
    for (int x = 0; x < frame.width; ++x) n += changed(x, y);
    return n;
  }
};

Json fan(double value, int direction) {
  return {{"mode", 2},      {"type", 5},          {"label", "sensor.v"}, {"minAngle", 0},
          {"maxAngle", 270}, {"minValue", 0},     {"maxValue", 100},     {"direction", direction},
          {"x", 200},       {"y", 150},           {"pic", "red100.png"}, {"id", "e1"},
          {"value_for_test", value}};
}

Json progress(int direction, double value = 50, const char* pic = "bar200.png") {
  return {{"mode", 3},   {"type", 5},          {"label", "sensor.p"},       {"id", "e2"}, {"minValue", 0},
          {"maxValue", 100}, {"direction", direction}, {"x", 100}, {"y", 300}, {"pic", pic},
          {"value_for_test", value}};
}

Json pointer(double value, const char* pic = "needle.png") {
  return {{"mode", 4},  {"type", 5},   {"label", "sensor.n"}, {"x", 480},    {"y", 188},
          {"xz_x", 0},  {"xz_y", -40}, {"minValue", 0},       {"maxValue", 100}, {"pic", pic},
          {"value_for_test", value}};
}

Json text(const char* label_text, double x, const char* align = "left") {
  return {{"mode", 1},         {"type", 1},         {"label", label_text}, {"x", x},
          {"y", 20},           {"width", 200},      {"height", 40},        {"fontSize", 24},
          {"fontFamily", "default_font"}, {"fontColor", "#ffffff"}, {"fontWeight", "normal"},
          {"textAlign", align}, {"unit", ""},        {"integerDigits", -1}, {"decimalDigits", -1}};
}

// A graph in the box (100, 100)-(141, 121) on the scale 0..10, one pixel wide.
Json graph(Json extra = Json::object()) {
  Json g = {{"mode", 5},      {"type", 5},        {"label", "sensor.g"}, {"x", 100},   {"y", 100},
            {"width", 41},    {"height", 21},     {"minValue", 0},       {"maxValue", 10},
            {"points", 5},    {"lineWidth", 1},   {"lineColor", "#ffffff"}};
  for (auto& [k, v] : extra.items()) g[k] = v;
  return g;
}

// A picture by value at (300, 100), its value from sensor.s.
Json picture_by_value(Json value, Json rows) {
  return {{"mode", 6}, {"type", 5}, {"label", "sensor.s"}, {"x", 300}, {"y", 100}, {"width", 100}, {"height", 40},
          {"pictures", std::move(rows)}, {"value_for_test", std::move(value)}};
}

// Up to 10 blue, "hot" green, up to 50.5 red, anything else yellow (10 x 10 pictures).
Json value_rows(bool with_catch_all = true) {
  Json rows = Json::array({{{"upTo", 10}, {"pic", "blue10.png"}}, {{"equals", "hot"}, {"pic", "green10.png"}},
                           {{"upTo", 50.5}, {"pic", "red10.png"}}});
  if (with_catch_all) rows.push_back({{"pic", "yellow10.png"}});
  return rows;
}

// Home Assistant states stand in for the values the elements show.
void publish_values(test::PassParts& state, const Json& sensor) {
  Json hass = Json::object();
  for (const auto& el : sensor) {
    if (el.contains("value_for_test")) hass[el["label"].get<std::string>()] = el["value_for_test"];
  }
  std::lock_guard lock(state.telemetry.mutex);
  state.telemetry.tables.hass_sensor = std::make_shared<const Json>(hass);
}

TEST_F(PassFixture, EmptyPanelLeavesTheBackground) {
  EXPECT_EQ(draw(Json::array()), "");
  EXPECT_EQ(frame.rgba, background.rgba);
  EXPECT_TRUE(last_drawn_bounds(*ctx).empty());
}

TEST_F(PassFixture, SectorRevealsTheSliceAndItsMirror) {
  auto at = [&](double deg) {  // 40 pixels from the centre (200, 150)
    const double r = deg * M_PI / 180;
    return changed(static_cast<int>(std::lround(200 + 40 * std::cos(r))),
                   static_cast<int>(std::lround(150 + 40 * std::sin(r))));
  };
  Json sensor = Json::array({fan(50, 1)});
  publish_values(state, sensor);
  EXPECT_EQ(draw(sensor), "");
  // 12 o'clock (-90) clockwise through 3 o'clock (0) to 4:30 (45).
  for (double deg : {-88.0, -45.0, 0.0, 43.0}) EXPECT_TRUE(at(deg)) << deg;
  for (double deg : {47.0, 90.0, 180.0, 268.0}) EXPECT_FALSE(at(deg)) << deg;
  const raster::Image clockwise = frame;

  sensor = Json::array({fan(50, 2)});
  publish_values(state, sensor);
  draw(sensor);
  for (double deg : {137.0, 180.0, 225.0, 268.0}) EXPECT_TRUE(at(deg)) << deg;
  for (double deg : {133.0, 90.0, 0.0, -88.0 + 360}) EXPECT_FALSE(at(deg)) << deg;
  // Direction 2 is direction 1 mirrored about the vertical through the centre.
  for (int y = 100; y < 200; ++y)
    for (int dx = -49; dx <= 49; ++dx) {
      ASSERT_EQ(std::memcmp(frame.pixel(200 + dx, y), clockwise.pixel(200 - dx, y), 4), 0) << dx << "," << y;
    }
  const std::uint8_t* inside = frame.pixel(170, 150);
  EXPECT_EQ(std::vector<int>(inside, inside + 4), (std::vector<int>{255, 0, 0, 255}));
}

TEST_F(PassFixture, SectorAtTheEndsOfItsRange) {
  Json sensor = Json::array({fan(0, 1)});
  publish_values(state, sensor);
  draw(sensor);
  EXPECT_EQ(frame.rgba, background.rgba);
  sensor = Json::array({fan(250, 1)});
  publish_values(state, sensor);
  draw(sensor);
  EXPECT_TRUE(changed(200, 120));   // 12 o'clock
  EXPECT_TRUE(changed(170, 150));   // 9 o'clock: 270 degrees reached
  EXPECT_FALSE(changed(175, 125));  // 10:30 lies beyond 270
}

TEST_F(PassFixture, ProgressBarColumns) {
  struct Case {
    int direction;
    double value;
    int columns;
    int first_column;
  } cases[] = {
      {1, 50, 101, 100},   // c = 100, both corners inside: 101 columns
      {2, 50, 100, 200},   // flush right: columns 100..199 of the picture
      {1, 0.01, 2, 100},   // c = max(1, round(0.02)) = 1
      {2, 0.01, 1, 299},
      {1, 100, 200, 100},
      {1, 150, 200, 100},
      {1, 0.25, 2, 100},   // 0.5 rounds to the even 0, then at least 1
      {1, 0.75, 3, 100},   // 1.5 rounds to the even 2
  };
  for (const auto& c : cases) {
    Json sensor = Json::array({progress(c.direction, c.value)});
    publish_values(state, sensor);
    EXPECT_EQ(draw(sensor), "");
    EXPECT_EQ(changed_in_row(305), c.columns) << c.direction << " at " << c.value;
    EXPECT_TRUE(changed(c.first_column, 305)) << c.direction << " at " << c.value;
    EXPECT_EQ(changed_in_row(299) + changed_in_row(310), 0);
  }
  for (int direction : {3, 4}) {  // vertical: 10 rows at p = 0.5 -> c = 5
    Json sensor = Json::array({progress(direction, 50)});
    publish_values(state, sensor);
    draw(sensor);
    int rows = 0;
    for (int y = 300; y < 310; ++y) rows += changed(150, y);
    EXPECT_EQ(rows, direction == 3 ? 6 : 5);
    EXPECT_EQ(changed(150, 300), direction == 3);
    EXPECT_TRUE(changed(150, 305));
  }
  // Without an id the picture comes from the resource folder's sys_img.
  Json built_in = progress(1, 100);
  built_in.erase("id");
  Json sensor = Json::array({built_in});
  publish_values(state, sensor);
  draw(sensor);
  EXPECT_EQ(frame.pixel(150, 305)[2], 255);
  EXPECT_EQ(frame.pixel(150, 305)[1], 0);
}

TEST_F(PassFixture, PointerTurnsItsOffsetWithTheAngle) {
  // 0..100 maps to 0..360 degrees; 25 is 90 degrees clockwise.
  struct Case {
    double value;
    int cx, cy;  // expected centre of the drawn picture
    int w, h;
  } cases[] = {
      {25, 480 + 40, 188, 10, 20},
      {-5, 480, 188 - 40, 20, 10},   // below minValue: drawn at minAngle
      {50, 480, 188 + 40, 20, 10},
  };
  for (const auto& c : cases) {
    Json sensor = Json::array({pointer(c.value)});
    publish_values(state, sensor);
    EXPECT_EQ(draw(sensor), "");
    raster::Box b = changed_box();
    EXPECT_NEAR(b.width(), c.w, 1) << c.value;
    EXPECT_NEAR(b.height(), c.h, 1) << c.value;
    EXPECT_NEAR((b.x0 + b.x1) / 2.0, c.cx, 1) << c.value;
    EXPECT_NEAR((b.y0 + b.y1) / 2.0, c.cy, 1) << c.value;
  }
}

TEST_F(PassFixture, PointerDarkensHalfTransparentPicturesTheProgressBarDoesNot) {
  background = solid(raster::kFrameWidth, raster::kFrameHeight, 0, 0, 0);
  Json bar = progress(1, 100, "half.png");
  Json sensor = Json::array({bar, pointer(-1, "half.png")});
  publish_values(state, sensor);
  draw(sensor);
  // Bar at (100, 300): the picture's own alpha 128 over black gives 128.
  EXPECT_EQ(frame.pixel(105, 305)[0], 128);
  // Pointer: pasted through its own alpha, colour 128 and alpha 64, over black gives 32.
  const std::uint8_t* p = frame.pixel(480, 148);
  EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{32, 32, 32, 255}));
  draw(sensor);  // the cached picture was not changed by either
  EXPECT_EQ(frame.pixel(105, 305)[0], 128);
}

TEST_F(PassFixture, TextIsAlignedInItsBox) {
  for (const char* align : {"left", "right", "center"}) {
    Json sensor = Json::array({text("DATE_year", 300, align)});
    EXPECT_EQ(draw(sensor), "") << align;
    raster::Box ink = changed_box();
    ASSERT_FALSE(ink.empty()) << align;
    const double centre = (ink.x0 + ink.x1) / 2.0;
    const double want_edge = std::string(align) == "left" ? 300 : std::string(align) == "right" ? 500 : 400;
    const double edge = std::string(align) == "left" ? ink.x0 : std::string(align) == "right" ? ink.x1 : centre;
    EXPECT_NEAR(edge, want_edge, 3) << align;
    EXPECT_NEAR((ink.y0 + ink.y1) / 2.0, 40, 6) << align;  // digits sit around the box's middle
    EXPECT_GE(ink.y0, 20);
    EXPECT_LE(ink.y1, 60);
  }
  // Solid strokes carry the font colour.
  int white = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 280; x < 520; ++x) white += frame.pixel(x, y)[0] == 255 && frame.pixel(x, y)[2] == 255;
  EXPECT_GT(white, 20);
}

TEST_F(PassFixture, BoldDrawsTwiceOnePixelRight) {
  Json el = text("DATE_year", 300);
  draw(Json::array({el}));
  raster::Box normal = changed_box();
  el["fontWeight"] = "bold";
  draw(Json::array({el}));
  raster::Box bold = changed_box();
  EXPECT_EQ(bold.x0, normal.x0);
  EXPECT_EQ(bold.x1, normal.x1 + 1);
}

TEST_F(PassFixture, TextRunsAndLayerOrder) {
  // A missing font skips its element only: the next text of the run is shown.
  Json missing = text("DATE_year", 50);
  missing["fontFamily"] = "nofont";
  Json sensor = Json::array({missing, text("DATE_year", 600)});
  EXPECT_EQ(draw(sensor), "字体缺失: nofont，可用字体: default_font\n");
  EXPECT_GE(changed_box().x0, 590);
  EXPECT_EQ(draw(sensor), "");  // remembered: silent on later frames

  // A pointer ends the run: a text before it lies under it, a text after it over it.
  background = solid(raster::kFrameWidth, raster::kFrameHeight, 0, 0, 0);
  Json under = text("DATE_year", 380, "center");
  under["fontColor"] = "#ff0000";
  under["y"] = 168;
  under["fontSize"] = 60;
  Json over = under;
  over["fontColor"] = "#00ff00";
  Json big = pointer(-1, "red100.png");
  big["xz_y"] = 0;
  sensor = Json::array({under, big, over});
  publish_values(state, sensor);
  draw(sensor);
  int red = 0, green = 0;
  for (int y = 140; y < 236; ++y)
    for (int x = 432; x < 528; ++x) {
      const std::uint8_t* p = frame.pixel(x, y);
      red += p[0] == 255 && p[1] == 0;
      green += p[1] == 255 && p[0] == 0;
    }
  EXPECT_GT(red, 0);     // the red pointer picture, covering the red text
  EXPECT_GT(green, 50);  // the green text lies over the pointer
  sensor = Json::array({under, over, big});
  draw(sensor);
  green = 0;
  for (int y = 140; y < 236; ++y)
    for (int x = 432; x < 528; ++x) green += frame.pixel(x, y)[1] == 255 && frame.pixel(x, y)[0] == 0;
  EXPECT_EQ(green, 0);  // both texts in one run, under the pointer
}

TEST_F(PassFixture, ARunsLayerGrowsWithItsTextsAndKeepsWhatItHolds) {
  // Texts of one run, each outside what the ones before it reached (so the
  // run's layer grows while holding drawn text), two of them cut by the
  // frame's edges. They do not overlap, so the run must show what the texts
  // drawn one by one, each in a pass of its own, show.
  auto at = [](double x, double y, bool bold = false) {
    Json t = text("DATE_year", x);
    t["y"] = y;
    if (bold) t["fontWeight"] = "bold";
    return t;
  };
  const Json run = Json::array({at(700, 320), at(20, 4), at(400, 150, true), at(935, 60, true), at(-25, 250)});
  auto one_by_one = [&](const Json& sensor) {
    raster::Image expected = background;
    for (const Json& el : sensor) {
      auto alone = make_element_pass_context(state.pass());
      draw_panel_elements(*alone, expected, Json::array({el}), clock, true);
    }
    return expected;
  };
  const raster::Image expected = one_by_one(run);
  ASSERT_NE(expected.rgba, background.rgba);
  for (int pass = 0; pass < 2; ++pass) {
    draw(run);
    EXPECT_EQ(frame.rgba, expected.rgba) << "pass " << pass;
  }
  // A later run that begins at the same element reuses the layer: nothing of
  // the texts drawn before shows through.
  const Json fewer = Json::array({run[0], run[2]});
  draw(fewer);
  EXPECT_EQ(frame.rgba, one_by_one(fewer).rgba);

  // Another panel's pass lets the layer go; when the first panel shows again
  // its layer starts as large as it was, and grows from there for texts that
  // now lie outside it, on either side.
  use_graph_history(*ctx, "other", false);
  draw(Json::array({at(300, 100)}));
  use_graph_history(*ctx, "", false);
  const Json moved = Json::array({run[2], at(940, 350, true), at(-30, 0), run[0]});
  draw(moved);
  EXPECT_EQ(frame.rgba, one_by_one(moved).rgba);
}

TEST_F(PassFixture, TextsOfARunThatOverlapAreDrawnAsOneLayerWhicheverOrderTheyMeetIn) {
  auto shown = [](const char* label, const char* value, double x, double y, const char* colour, double size) {
    Json t = text("", x);
    t["type"] = 5;
    t["label"] = label;
    t["value_for_test"] = value;
    t["y"] = y;
    t["fontColor"] = colour;
    t["fontSize"] = size;
    return t;
  };
  // a and b lie apart; c reaches into both. wide reaches over the whole
  // frame with ink only at its two ends, far from the others.
  const Json a = shown("sensor.a", "8888", 300, 150, "#ffffff", 40);
  const Json b = shown("sensor.b", "8888", 420, 150, "#ff0000", 40);
  const Json c = shown("sensor.c", "8888", 362, 158, "#00ff00", 40);
  const Json wide = shown("sensor.wide", "|     |", -30, 0, "#0000ff", 420);
  publish_values(state, Json::array({a, b, c, wide}));
  const raster::Box around{280, 130, 540, 230};

  draw(Json::array({wide}));
  const raster::Box wide_box = changed_box();
  ASSERT_EQ(raster::unite(wide_box, around), wide_box);
  for (int y = around.y0; y < around.y1; ++y) ASSERT_EQ(changed_in_row(y), changed_in_row(0)) << y;  // no ink there

  // With wide first, every later text falls into its piece: one layer.
  draw(Json::array({wide, a, b, c}));
  const raster::Image one_layer = frame;
  auto same_around = [&](const char* what) {
    for (int y = around.y0; y < around.y1; ++y)
      ASSERT_EQ(std::memcmp(frame.pixel(around.x0, y), one_layer.pixel(around.x0, y), around.width() * 4), 0)
          << what << ", row " << y;
  };
  // Otherwise a and b start pieces of their own that c joins (and the next
  // pass draws them all into what that made); wide last joins all.
  ctx = make_element_pass_context(state.pass());
  for (int pass = 0; pass < 2; ++pass) {
    draw(Json::array({a, b, c}));
    same_around("a, b, c");
  }
  ctx = make_element_pass_context(state.pass());
  draw(Json::array({a, b, c, wide}));
  EXPECT_EQ(frame.rgba, one_layer.rgba);

  // Composited one by one, the overlaps would blend otherwise.
  raster::Image apart = background;
  for (const Json& el : {a, b, c}) {
    auto alone = make_element_pass_context(state.pass());
    draw_panel_elements(*alone, apart, Json::array({el}), clock, true);
  }
  draw(Json::array({a, b, c}));
  EXPECT_NE(apart.rgba, frame.rgba);
}

TEST_F(PassFixture, EveryFailureRowPrintsItsMessageAndTheRestIsDrawn) {
  auto with = [](Json el, const char* key, Json v) {
    if (v.is_null()) {
      el.erase(key);
    } else {
      el[key] = std::move(v);
    }
    return el;
  };
  test::write_bytes((state.paths.picture_dir / "truncated.png").string(),
                    test::encode_png_rgba(solid(50, 50, 1, 2, 3)).substr(0, 60));
  test::write_bytes((state.paths.picture_dir / "huge.png").string(),
                    test::png_declaring_size(test::encode_png_rgba(solid(4, 4, 1, 2, 3)), 60000, 60000));
  struct Case {
    Json element;
    std::string message;
  } cases[] = {
      {with(text("DATE_year", 10), "integerDigits", "x"), "文字绘制失败失败: invalid literal for int() with base 10: 'x'\n"},
      {with(text("DATE_year", 10), "fontSize", "big"), "文字绘制失败失败: length is not a number: \"big\"\n"},
      {with(text("DATE_year", 10), "fontColor", "white"), "文字绘制失败失败: unknown color specifier: 'white'\n"},
      {with(with(with(text("x", 10), "type", 5), "label", "sensor.inf"), "integerDigits", 2), "文字绘制失败失败: cannot format an infinite value\n"},
      {with(text("DATE_year", 10), "width", nullptr), "文字绘制失败失败: 'width'\n"},
      {with(fan(50, 1), "direction", 3), "方向参数必须为1（顺时针）或2（逆时针）\n"},
      {with(fan(50, 1), "pic", ""), "pic图片为空\n"},
      {with(fan(50, 1), "pic", "nothere.png"), "图片加载失败: nothere.png 错误信息: picture file not found: " +
                                                   (state.paths.picture_dir / "nothere.png").string() + "\n"},
      {with(fan(50, 1), "pic", "../red100.png"), "图片加载失败: ../red100.png 错误信息: not a plain file name: '../red100.png'\n"},
      {with(fan(50, 1), "maxAngle", nullptr), "扇形绘制失败失败: 'maxAngle'\n"},
      {with(fan(50, 1), "value_for_test", "n/a"), "扇形绘制失败失败: could not convert string to float: 'n/a'\n"},
      {with(progress(5), "direction", 5), "方向参数必须为1（左→右）、2（右→左）、3（上→下）、4（下→上）\n"},
      {with(progress(1), "maxValue", 0), "进度绘制失败失败: float division by zero\n"},
      {with(with(progress(1), "minValue", 10), "maxValue", 10), "进度绘制失败失败: float division by zero\n"},
      {with(progress(1), "pic", "truncated.png"), "图片加载失败: truncated.png 错误信息: PNG picture cannot be read: "},
      {with(progress(1), "pic", "huge.png"), "图片加载失败: huge.png 错误信息: PNG picture cannot be read: PNG picture too large: 60000 x 60000"},
      {with(progress(1), "x", nullptr), "进度绘制失败失败: 'x'\n"},
      {with(pointer(5), "x", nullptr), "缺少必要参数: 'x'\n"},
      {with(pointer(5), "y", nullptr), "缺少必要参数: 'y'\n"},
      {with(pointer(5), "direction", 0), "direction参数必须为1（顺时针）或2（逆时针）\n"},
      {with(pointer(5), "pic", ""), "pic图片为空\n"},
      {with(pointer(5), "pic", nullptr), "指针绘制失败失败: 'pic'\n"},
      {with(pointer(5), "pic", "nothere.png"), "图片加载失败: nothere.png\n错误: picture file not found: " +
                                                   (state.paths.picture_dir / "nothere.png").string() + "\n"},
      {with(pointer(5), "value_for_test", ""), "指针绘制失败失败: could not convert string to float: ''\n"},
      {with(with(pointer(5), "minAngle", 1e308), "maxAngle", -1e308), "指针绘制失败失败: the angle is not a finite number\n"},
      {with(pointer(5), "mode", 7), "当前类型是其他\n"},
      {picture_by_value(51, value_rows(false)), "没有与当前值相符的图片: 51\n"},
      {picture_by_value(nullptr, value_rows()), "图片元素没有值，不显示图片\n"},
      {picture_by_value("", value_rows()), "图片元素没有值，不显示图片\n"},
      {with(picture_by_value(5, value_rows()), "x", nullptr), "图片绘制失败: 'x'\n"},
      {picture_by_value(5, Json::array({{{"upTo", 10}, {"pic", ""}}})), "pic图片为空\n"},
      {picture_by_value(5, Json::array({{{"pic", "nothere.png"}}})),
       "图片加载失败: nothere.png 错误信息: picture file not found: " + (state.paths.picture_dir / "nothere.png").string() +
           "\n"},
      {with(graph(), "width", 0), "曲线绘制失败: the box 0 x 21 is empty\n"},
      {with(graph(), "lineColor", "green"), "曲线绘制失败: unknown color specifier: 'green'\n"},
      {with(graph(), "y", nullptr), "曲线绘制失败: 'y'\n"},
      {with(graph(), "period", "soon"), "曲线绘制失败: could not convert string to float: 'soon'\n"},
  };
  for (const auto& c : cases) {
    ctx = make_element_pass_context(state.pass());  // each row from a fresh start: its message is new
    Json sensor = Json::array({c.element, progress(1, 100)});
    sensor[0]["label"] = sensor[0].value("label", "sensor.f");
    publish_values(state, sensor);
    {
      std::lock_guard lock(state.telemetry.mutex);
      Json hass = *state.telemetry.tables.hass_sensor;
      hass["sensor.inf"] = std::numeric_limits<double>::infinity();
      state.telemetry.tables.hass_sensor = std::make_shared<const Json>(hass);
    }
    std::string out = draw(sensor);
    EXPECT_EQ(out.substr(0, c.message.size()), c.message) << c.element.dump();
    EXPECT_EQ(changed_in_row(305), 200) << "the bar after " << c.element.dump();
  }
}

TEST_F(PassFixture, FailureOutsideTheGuardsLeavesTheBackground) {
  Json no_mode = progress(1, 100);
  no_mode.erase("mode");
  Json sensor = Json::array({progress(1, 100), no_mode});
  publish_values(state, sensor);
  for (int frame_no = 0; frame_no < 2; ++frame_no) {
    try {
      draw(sensor);
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "'mode'");
    }
    EXPECT_EQ(frame.rgba, background.rgba);
    EXPECT_TRUE(last_drawn_bounds(*ctx).empty());
  }
  Json no_type = progress(1, 100);
  no_type.erase("type");
  EXPECT_THROW(draw(Json::array({no_type})), std::exception);
}

TEST_F(PassFixture, DrawnBoundsCoverEveryChange) {
  Json sensor = Json::array({text("DATE_h_m_s_1", 10), progress(1, 50), pointer(30)});
  publish_values(state, sensor);
  draw(sensor);
  raster::Box changes = changed_box();
  raster::Box drawn = last_drawn_bounds(*ctx);
  EXPECT_EQ(raster::intersect(changes, drawn), changes);
  // A second pass with different values reuses the layers and leaves no trace of the first.
  sensor = Json::array({progress(1, 10)});
  publish_values(state, sensor);
  draw(sensor);
  EXPECT_EQ(changed_in_row(305), 21);
  EXPECT_EQ(changed_box(), (raster::Box{100, 300, 121, 310}));
}

// A frame kept between ticks and updated only where values changed equals a
// whole drawing after every step, and the damage it reports covers every pixel
// that changed: overlapping elements, a text run split by a picture element that
// comes and goes, a text that grows, a tick where nothing changed.
TEST_F(PassFixture, KeptFrameEqualsAWholeDrawingAtEveryTick) {
  auto live_text = [](const char* label, double x, double y, const char* colour) {
    Json t = text("", x, "center");
    t["type"] = 5;
    t["label"] = label;
    t["y"] = y;
    t["fontSize"] = 48;
    t["fontColor"] = colour;
    return t;
  };
  Json needle = pointer(0, "red100.png");
  needle["xz_y"] = 0;
  Json sector = fan(0, 1);
  sector["x"] = 470;
  // The bar, away from the texts, splits them into two runs (two layers).
  Json sensor = Json::array({live_text("sensor.a", 380, 168, "#ff0000"), progress(1),
                             live_text("sensor.b", 380, 180, "#00ff00"), needle, sector,
                             live_text("sensor.c", 700, 20, "#ffffff")});
  struct Step {
    const char* name;
    Json values;  // label -> value
    bool nothing_changes = false;
  };
  const Step steps[] = {
      {"first", {{"sensor.a", "12"}, {"sensor.b", "34"}, {"sensor.c", "10:00:00"}, {"sensor.n", 10},
                 {"sensor.v", 40}, {"sensor.p", 50}}},
      {"clock only", {{"sensor.c", "10:00:01"}}},
      {"nothing", {}, true},
      {"pointer under and over texts", {{"sensor.n", 70}}},
      {"text grows", {{"sensor.a", "12345678"}}},
      {"sector gone", {{"sensor.v", -5}}},
      {"sector back", {{"sensor.v", 90}, {"sensor.b", ""}}},
      {"everything", {{"sensor.a", "9"}, {"sensor.b", "8"}, {"sensor.c", "10:00:02"}, {"sensor.n", 99},
                      {"sensor.v", 10}, {"sensor.p", 5}}},
  };
  auto whole_ctx = make_element_pass_context(state.pass());
  Json hass = Json::object();
  raster::Image kept = background;
  std::vector<raster::Box> damage;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    for (const auto& [k, v] : step.values.items()) hass[k] = v;
    {
      std::lock_guard lock(state.telemetry.mutex);
      state.telemetry.tables.hass_sensor = std::make_shared<const Json>(hass);
    }
    const raster::Image before = kept;
    update_panel_frame(*ctx, kept, background, sensor, clock, false, damage);
    raster::Image whole = background;
    draw_panel_elements(*whole_ctx, whole, sensor, clock, false);
    ASSERT_EQ(kept.rgba, whole.rgba);
    if (step.nothing_changes) {
      EXPECT_TRUE(damage.empty());
    }
    const std::vector<raster::Box> all = {raster::Box{0, 0, raster::kFrameWidth, raster::kFrameHeight}};
    if (&step != &steps[0]) {
      EXPECT_NE(damage, all) << "a tick redraws only what changed";
    }
    for (int y = 0; y < raster::kFrameHeight; ++y)
      for (int x = 0; x < raster::kFrameWidth; ++x) {
        if (std::equal(before.pixel(x, y), before.pixel(x, y) + 4, kept.pixel(x, y))) continue;
        bool covered = false;
        for (const raster::Box& b : damage) covered |= x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1;
        ASSERT_TRUE(covered) << x << "," << y;
      }
  }
  // Another element list, or a forgotten frame, is drawn whole.
  forget_panel_frame(*ctx);
  update_panel_frame(*ctx, kept, background, sensor, clock, false, damage);
  EXPECT_EQ(damage, std::vector<raster::Box>({raster::Box{0, 0, raster::kFrameWidth, raster::kFrameHeight}}));
}

// Elements that would take more than their budgets: each prints its mode's
// message and is skipped, and the bar after it still draws.
TEST_F(PassFixture, ElementsOverTheirBudgetsAreSkippedWithTheirMessage) {
  test::write_bytes((state.paths.picture_dir / "big.png").string(),
                    test::png_declaring_size(test::encode_png_rgba(solid(4, 4, 1, 2, 3)), 2000, 2000));
  test::write_bytes((state.paths.picture_dir / "bulky.png").string(), std::string(kMaxElementPictureBytes + 1, 'x'));
  Json huge_font = text("DATE_year", 10);
  huge_font["fontSize"] = 25000;
  Json long_unit = text("DATE_year", 10);
  long_unit["unit"] = std::string(200000, 'u');
  Json wide_chars = text("DATE_year", 10);
  wide_chars["unit"] = "";
  for (std::size_t i = 0; i < kMaxTextChars - 3; ++i) wide_chars["unit"] = wide_chars["unit"].get<std::string>() + "温";
  Json big_fan = fan(50, 1);
  big_fan["pic"] = "big.png";
  Json big_pointer = pointer(5);
  big_pointer["pic"] = "big.png";
  Json bulky_bar = progress(1);
  bulky_bar["pic"] = "bulky.png";
  const std::string too_large = "PNG picture cannot be read: PNG picture too large: 2000 x 2000 exceeds the limit of " +
                                std::to_string(kMaxPicturePixels) + " pixels\n";
  struct Case {
    Json element;
    std::string message;
  } cases[] = {
      {huge_font, "文字绘制失败失败: font size 25000 is larger than 1128\n"},
      {long_unit, "文字绘制失败失败: the text has 200004 characters, more than 512\n"},
      {wide_chars, "文字绘制失败失败: the text has 513 characters, more than 512\n"},
      {big_fan, "图片加载失败: big.png 错误信息: " + too_large},
      {big_pointer, "图片加载失败: big.png\n错误: " + too_large},
      {bulky_bar, "图片加载失败: bulky.png 错误信息: picture file is larger than 8388608 bytes\n"},
  };
  for (const auto& c : cases) {
    ctx = make_element_pass_context(state.pass());
    Json sensor = Json::array({c.element, progress(1, 100)});
    publish_values(state, sensor);
    for (int pass = 0; pass < 2; ++pass) {  // skipped on every frame, cached or not; said once
      EXPECT_EQ(draw(sensor), pass == 0 ? c.message : "") << c.element.dump().substr(0, 200);
      EXPECT_EQ(changed_in_row(305), 200) << "the bar after " << c.element.dump().substr(0, 200);
    }
  }
}

// Budgets of the whole pass: what fits draws, what comes after it is skipped
// with its message; elements past the limit and past the deadline are not drawn.
TEST_F(PassFixture, FrameBudgetsStopTheElementsThatComeAfterThem) {
  put_picture("wide.png", solid(800, 800, 0, 0, 255));
  auto count = [](const std::string& out, const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++n;
    return n;
  };
  // Pointers at 45 degrees: each enlarged picture is 1132 x 1132, two fit the frame's layers.
  Json sensor = Json::array();
  for (int i = 0; i < 10; ++i) sensor.push_back(pointer(12.5, "wide.png"));
  sensor.push_back(progress(1, 100));
  publish_values(state, sensor);
  std::string out = draw(sensor);
  // Eight pointers are skipped; the identical line is said once.
  EXPECT_EQ(count(out, "指针绘制失败失败: the frame's layers would exceed " + std::to_string(kMaxFrameLayerPixels) +
                           " pixels\n"), 1u) << out;
  int green = 0;  // the bar lies over the blue pointers
  for (int x = 0; x < raster::kFrameWidth; ++x) green += frame.pixel(x, 305)[1] == 255 && frame.pixel(x, 305)[2] == 0;
  EXPECT_EQ(green, 200) << "the bar is small enough to fit after them";

  // Texts at the largest size over each other: the frame's glyph pixels run out.
  Json big = text("DATE_year", 0);
  big["fontSize"] = kMaxFontSize;
  big["y"] = -300;
  sensor = Json::array();
  for (int i = 0; i < 10; ++i) sensor.push_back(big);
  sensor.push_back(progress(1, 100));
  out = draw(sensor);
  const std::size_t refused = count(out, "文字绘制失败失败: the text needs more than ");
  EXPECT_GE(refused, 1u) << out;
  EXPECT_LT(refused, 10u) << out;
  EXPECT_EQ(count(out, "\n"), refused) << out;
  EXPECT_EQ(changed_in_row(305), 200);

  // More elements than a pass draws: one line, the first ones drawn.
  sensor = Json::array();
  for (std::size_t i = 0; i < kMaxElements; ++i) sensor.push_back(progress(1, 100));
  sensor.push_back(progress(1, 100));
  sensor.back()["y"] = 200;
  publish_values(state, sensor);
  EXPECT_EQ(draw(sensor), "元素过多: 129 个，只绘制前 128 个\n");
  EXPECT_EQ(changed_in_row(305), 200);
  EXPECT_EQ(changed_in_row(205), 0) << "the 129th element is not drawn";

  // Past the deadline nothing more is drawn.
  sensor = Json::array({progress(1, 100), progress(1, 100)});
  frame = background;
  CaptureStdout();
  draw_panel_elements(*ctx, frame, sensor, clock, true, std::chrono::steady_clock::now() - std::chrono::seconds(1));
  EXPECT_EQ(GetCapturedStdout(), "绘制超时: 跳过其余 2 个元素\n");
  EXPECT_EQ(frame.rgba, background.rgba);
}

// The heaviest panel the budgets allow: a pass over it stays well under a
// second and within a bounded amount of memory, and the caches within theirs.
TEST_F(PassFixture, HeavyPanelPassIsBoundedInTimeAndMemory) {
  const test::HeavyPanel heavy = test::heavy_panel(state.paths.picture_dir);
  {
    std::lock_guard lock(state.telemetry.mutex);
    state.telemetry.tables.hass_sensor = std::make_shared<const Json>(heavy.hass);
  }
  test::reset_peak_rss();
  const long rss_before = test::peak_rss_kib();
  double slowest = 0;
  for (int pass = 0; pass < 3; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    const std::string out = draw(heavy.sensor);
    slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (pass == 0) {  // said once; later passes only count it
      EXPECT_NE(out.find("would exceed"), std::string::npos) << "the panel reaches the frame's layer budget";
    }
    EXPECT_FALSE(last_drawn_bounds(*ctx).empty());
  }
  const long rss_growth = test::peak_rss_kib() - rss_before;
  std::cout << "heavy panel: slowest pass " << slowest << " s, peak resident memory grew by " << rss_growth
            << " KiB, caches hold " << pass_cache_bytes(*ctx) / 1024 << " KiB\n";
  EXPECT_LT(slowest, 3.0) << "generous for a loaded machine; measured well under a second";
  if (test::kResidentMemoryIsMeaningful) {
    EXPECT_LT(rss_growth, 128 * 1024);
  }
  EXPECT_LE(pass_cache_bytes(*ctx), kPictureCacheBytes + kRotationCacheBytes + kSectorCacheBytes + kFontCacheBytes);
}

// Pointers and sectors are turned and cut in steps finer than a pixel at the
// picture's rim, and kept: angles within a step draw the same pixels, a step
// apart they differ, and what comes from the caches is what a fresh pass draws.
TEST_F(PassFixture, PointersAndSectorsComeFromCachesInStepsFinerThanAPixel) {
  // A 100 x 100 picture with a soft edge, so that a turn shows in its pixels.
  raster::Image dial = solid(100, 100, 200, 40, 40);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) dial.pixel(x, y)[3] = static_cast<std::uint8_t>(x < 50 ? 255 : 255 - 5 * (x - 50));
  put_picture("dial.png", dial);
  auto panel = [&](double value, int direction) {
    Json needle = pointer(value, "dial.png");
    needle["direction"] = direction;
    Json sector = fan(value, direction);
    sector["pic"] = "dial.png";
    return Json::array({needle, sector});
  };
  auto drawn = [&](ElementPassContext& context, double value, int direction) {
    const Json sensor = panel(value, direction);
    publish_values(state, sensor);
    frame = background;
    draw_panel_elements(context, frame, sensor, clock, true);
    return frame.rgba;
  };
  // Pointer 0..360 and sector 0..270 degrees over 0..100: 0.001 turns them by
  // thousandths of a degree, 0.5 by 1.8 and 1.35 degrees, more than a step
  // (at most atan(1 / 70.7) = 0.81 and atan(1 / 50) = 1.15 degrees).
  for (const int direction : {1, 2}) {
    EXPECT_EQ(drawn(*ctx, 30, direction), drawn(*ctx, 30.001, direction)) << direction;
    EXPECT_NE(drawn(*ctx, 30, direction), drawn(*ctx, 30.5, direction)) << direction;
  }
  // Values back and forth over both directions, each compared with a pass
  // that has never drawn before; the caches stay within their budgets.
  const double values[] = {12, 12.2, 37.5, 12, 88.8, 37.5, 12.2, 50, 99.9, 0.4};
  for (const double v : values)
    for (const int direction : {1, 2}) {
      auto fresh = make_element_pass_context(state.pass());
      ASSERT_EQ(drawn(*ctx, v, direction), drawn(*fresh, v, direction)) << v << " direction " << direction;
    }
  for (int i = 0; i < 400; ++i) drawn(*ctx, i * 0.25, 1 + i % 2);
  EXPECT_LE(pass_cache_bytes(*ctx), kPictureCacheBytes + kRotationCacheBytes + kSectorCacheBytes + kFontCacheBytes);
}

// A long run of rounds, each with new readings, keeps in its caches what the
// last round drew, and no more: the texts, turned pointers and sector slices
// of readings that moved on leave at the end of a round.
TEST_F(PassFixture, DrawingsOfReadingsThatMovedOnLeaveTheCachesAtTheEndOfARound) {
  put_picture("dial.png", solid(100, 100, 200, 40, 40));
  auto panel = [&](double value) {
    Json reading = text("sensor.t", 20);
    reading["type"] = 5;
    reading["value_for_test"] = value;
    Json sector = fan(value, 1);
    sector["pic"] = "dial.png";
    return Json::array({reading, pointer(value, "dial.png"), sector});
  };
  auto round_with = [&](ElementPassContext& context, double value) {
    const Json sensor = panel(value);
    publish_values(state, sensor);
    frame = background;
    draw_panel_elements(context, frame, sensor, clock, true);
    end_playlist_round(context);
  };
  for (int i = 0; i < 60; ++i) round_with(*ctx, 10 + i * 1.37);  // a new angle and text each round
  const double last = 10 + 59 * 1.37;
  auto fresh = make_element_pass_context(state.pass());
  round_with(*fresh, last);
  // Only the glyphs of other digits are more than one round holds.
  EXPECT_LE(pass_cache_bytes(*ctx), pass_cache_bytes(*fresh) + (32u << 10));
  // What the last round drew stayed: drawing it again builds nothing (the
  // glyphs behind its texts leave, as the texts come whole from the cache).
  const std::size_t kept = pass_cache_bytes(*ctx);
  round_with(*ctx, last);
  EXPECT_LE(pass_cache_bytes(*ctx), kept);
  EXPECT_LE(pass_cache_bytes(*ctx), pass_cache_bytes(*fresh));
}

// A graph's line from the samples kept for it: the rows it lands in, the fill
// below it, and nothing where a gap is.
TEST_F(PassFixture, GraphDrawsItsLineInItsBox) {
  const float gap = std::numeric_limits<float>::quiet_NaN();
  auto rows_at = [&](int x) {
    std::vector<int> rows;
    for (int y = 0; y < raster::kFrameHeight; ++y)
      if (changed(x, y)) rows.push_back(y);
    return rows;
  };
  auto span = [](int first, int last) {
    std::vector<int> rows;
    for (int y = first; y <= last; ++y) rows.push_back(y);
    return rows;
  };
  using Column = std::pair<int, std::vector<int>>;
  struct Case {
    const char* name;
    Json extra;
    std::vector<float> samples;
    std::vector<Column> columns;  // x and the rows changed there
  };
  // The scale 0..10 spans rows 100.5 to 120.5; the samples lie 10.25 pixels
  // apart, the newest at the box's right edge (141).
  const Case cases[] = {
      {"a flat line in the middle", {}, {5, 5, 5, 5, 5}, {{120, {110}}, {140, {110}}, {99, {}}, {141, {}}}},
      {"values beyond the scale are held at its edges", {}, {50, 50, -5, -5, -5}, {{105, {100}}, {135, {120}}}},
      {"fill below the line", {{"fillColor", "#ff000080"}}, {5, 5, 5, 5, 5}, {{120, span(110, 120)}}},
      {"a gap leaves no pixels", {}, {5, gap, gap, 5, 5}, {{115, {}}, {125, {}}, {135, {110}}}},
      {"nor does it fill", {{"fillColor", "#ff0000"}}, {5, gap, gap, 5, 5}, {{115, {}}, {135, span(110, 120)}}},
      {"fewer samples than points start at the right", {}, {5, 5}, {{120, {}}, {135, {110}}}},
      {"grid lines without samples", {{"gridLines", 3}}, {}, {{120, {105, 110, 115}}}},
      {"an automatic scale puts a flat line in the middle", {{"minValue", ""}, {"maxValue", ""}}, {70, 70, 70},
       {{135, {110}}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string panel = "panel" + std::to_string(n++);
    const Json el = graph(c.extra);
    std::chrono::system_clock::time_point t{};
    for (float v : c.samples) {
      state.graph_history.sample(graph_key(panel, 0, el), 5, 0, t += std::chrono::seconds(1), v);
    }
    use_graph_history(*ctx, panel, false);
    EXPECT_EQ(draw(Json::array({el})), "") << c.name;
    for (const auto& [x, rows] : c.columns) EXPECT_EQ(rows_at(x), rows) << c.name << " at x " << x;
    EXPECT_EQ(raster::intersect(changed_box(), raster::Box{100, 100, 141, 121}), changed_box()) << c.name;
  }
  // The line in its colour, the fill's alpha over the background.
  const Json filled = graph({{"fillColor", "#ff000080"}});
  std::chrono::system_clock::time_point t{};
  for (int i = 0; i < 5; ++i) state.graph_history.sample(graph_key("filled", 0, filled), 5, 0, t += std::chrono::seconds(1), 5);
  use_graph_history(*ctx, "filled", false);
  draw(Json::array({filled}));
  const std::uint8_t* fill = frame.pixel(140, 115);
  EXPECT_EQ(std::vector<int>(fill, fill + 4), (std::vector<int>{133, 10, 15, 255}));
  const std::uint8_t* line = frame.pixel(140, 110);
  EXPECT_EQ(std::vector<int>(line, line + 4), (std::vector<int>{255, 255, 255, 255}));
}

// The display loop's pass adds the graph's value once per period; the
// preview's only reads, and another panel has lines of its own.
TEST_F(PassFixture, GraphSamplesOncePerPeriodAndThePreviewOnlyReads) {
  Json g = graph({{"period", 1}});
  const Json sensor = Json::array({g});
  const GraphKey key = graph_key("p", 0, g);
  auto set_value = [&](Json v) {
    std::lock_guard lock(state.telemetry.mutex);
    state.telemetry.tables.hass_sensor = std::make_shared<const Json>(Json{{"sensor.g", v}});
  };
  const auto start = clock;
  use_graph_history(*ctx, "p", true);
  const struct {
    int ms;
    Json value;
    std::size_t samples;
  } frames[] = {{0, 3, 1}, {400, 4, 1}, {999, 5, 1}, {1000, "n/a", 2}, {2100, "7.5", 3}};
  for (const auto& f : frames) {
    set_value(f.value);
    clock = start + std::chrono::milliseconds(f.ms);
    draw(sensor);
    EXPECT_EQ(state.graph_history.samples(key).values.size(), f.samples) << f.ms;
  }
  const std::vector<float> line = state.graph_history.samples(key).values;
  EXPECT_EQ(line[0], 3);
  EXPECT_TRUE(std::isnan(line[1]));
  EXPECT_EQ(line[2], 7.5);

  use_graph_history(*ctx, "p", false);
  clock = start + std::chrono::seconds(10);
  draw(sensor);
  EXPECT_EQ(state.graph_history.samples(key).values.size(), 3u);
  EXPECT_TRUE(changed(140, 105));  // 7.5 on 0..10, the newest at the right edge

  use_graph_history(*ctx, "other", false);
  draw(sensor);
  EXPECT_EQ(frame.rgba, background.rgba);
}

// On a kept frame a graph is drawn again exactly when a sample was added, and
// then only its box.
TEST_F(PassFixture, KeptFrameRedrawsAGraphOnlyWhenASampleIsAdded) {
  const Json sensor = Json::array({text("DATE_year", 600), graph({{"period", 1}, {"gridLines", 2}})});
  use_graph_history(*ctx, "p", true);
  auto whole_ctx = make_element_pass_context(state.pass());
  use_graph_history(*whole_ctx, "p", false);  // draws the same lines, adds nothing
  const std::vector<raster::Box> all = {raster::Box{0, 0, raster::kFrameWidth, raster::kFrameHeight}};
  const std::vector<raster::Box> box = {raster::Box{100, 100, 141, 121}};
  const struct {
    int ms;
    double value;
    std::vector<raster::Box> damage;
  } ticks[] = {
      {0, 2, all}, {400, 8, {}}, {1000, 8, box}, {1500, 1, {}}, {2000, 1, box}, {2000, 9, {}},
  };
  raster::Image kept = background;
  std::vector<raster::Box> damage;
  const auto start = clock;
  for (const auto& t : ticks) {
    {
      std::lock_guard lock(state.telemetry.mutex);
      state.telemetry.tables.hass_sensor = std::make_shared<const Json>(Json{{"sensor.g", t.value}});
    }
    update_panel_frame(*ctx, kept, background, sensor, start + std::chrono::milliseconds(t.ms), false, damage);
    EXPECT_EQ(damage, t.damage) << t.ms;
    raster::Image whole = background;
    draw_panel_elements(*whole_ctx, whole, sensor, start + std::chrono::milliseconds(t.ms), false);
    ASSERT_EQ(kept.rgba, whole.rgba) << t.ms;
  }
}

// A picture by value shows the first row its value fits: up to a number (a
// numeric text too), equal to a text, or anything else; none that fits, or no
// value, shows nothing.
TEST_F(PassFixture, PictureByValueShowsTheFirstRowTheValueFits) {
  using Colour = std::array<std::uint8_t, 3>;
  const Colour blue{0, 0, 255}, green{0, 255, 0}, red{255, 0, 0}, yellow{255, 255, 0};
  const std::pair<const char*, Colour> pictures[] = {
      {"blue10.png", blue}, {"green10.png", green}, {"red10.png", red}, {"yellow10.png", yellow}};
  for (const auto& [name, colour] : pictures) put_picture(name, solid(10, 10, colour[0], colour[1], colour[2]));
  const Json first_fit_wins = Json::array({{{"upTo", 100}, {"pic", "red10.png"}}, {{"upTo", 10}, {"pic", "blue10.png"}}});
  const Json equal_text = Json::array({{{"equals", "50"}, {"pic", "green10.png"}}});
  struct Case {
    Json value;
    Json rows;
    std::optional<Colour> shown;
  } cases[] = {
      {5, value_rows(), blue},          {10, value_rows(), blue},         {-3.5, value_rows(), blue},
      {" 9.5 ", value_rows(), blue},    {10.25, value_rows(), red},       {50.5, value_rows(), red},
      {"hot", value_rows(), green},     {"Hot", value_rows(), yellow},    {"hot ", value_rows(), yellow},
      {51, value_rows(), yellow},       {true, value_rows(), yellow},     {"n/a", value_rows(), yellow},
      {51, value_rows(false), {}},      {"n/a", value_rows(false), {}},   {nullptr, value_rows(), {}},
      {"", value_rows(), {}},           {5, first_fit_wins, red},         {50, equal_text, green},
      {50.0, equal_text, {}},           {5, Json::array(), {}},           {5, "not a list", {}},
  };
  for (const Case& c : cases) {
    ctx = make_element_pass_context(state.pass());
    const Json sensor = Json::array({picture_by_value(c.value, c.rows)});
    publish_values(state, sensor);
    const std::string said = draw(sensor);
    const std::string context = c.value.dump() + " in " + c.rows.dump();
    if (!c.shown) {
      EXPECT_TRUE(changed_box().empty()) << context;
      EXPECT_FALSE(said.empty()) << context;
      continue;
    }
    EXPECT_EQ(said, "") << context;
    EXPECT_EQ(changed_box(), (raster::Box{300, 100, 310, 110})) << context;
    const std::uint8_t* p = frame.pixel(305, 105);
    EXPECT_EQ((Colour{p[0], p[1], p[2]}), *c.shown) << context;
  }
}

// The picture is drawn at its own size (not the record's box) with its alpha,
// its top-left at the position truncated to whole pixels.
TEST_F(PassFixture, PictureByValueIsDrawnWithItsAlphaAtItsOwnSize) {
  raster::Image lamp = solid(4, 2, 255, 255, 255, 128);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) lamp.pixel(x, y)[3] = 0;  // the left half is transparent
  put_picture("lamp.png", lamp);
  Json el = picture_by_value(1, Json::array({{{"pic", "lamp.png"}}}));
  el["x"] = 300.9;
  el["y"] = 100.2;
  publish_values(state, Json::array({el}));
  EXPECT_EQ(draw(Json::array({el})), "");
  EXPECT_EQ(changed_box(), (raster::Box{302, 100, 304, 102}));
  const std::uint8_t* half = frame.pixel(303, 101);
  EXPECT_EQ(std::vector<int>(half, half + 4), (std::vector<int>{133, 138, 143, 255}));
}

// On a kept frame, a value that crosses into another row swaps the picture at
// the next tick: only the picture's box is drawn again, and the screen is sent
// exactly the blocks whose bytes changed, all within it. A value that stays in
// its row changes no block.
TEST_F(PassFixture, PictureByValueSwapsOnlyItsBlocksWhenTheValueCrossesARow) {
  put_picture("blue10.png", solid(10, 10, 0, 0, 255));
  put_picture("red10.png", solid(10, 10, 255, 0, 0));
  const Json rows = Json::array({{{"upTo", 30}, {"pic", "blue10.png"}}, {{"pic", "red10.png"}}});
  const Json sensor = Json::array({text("DATE_year", 600), picture_by_value(0, rows), progress(1, 50)});
  const raster::Box picture_box{300, 100, 310, 110};
  device::DamageEncoder screen;
  raster::Image kept = background;
  std::vector<raster::Box> damage;
  const struct {
    double value;
    bool swaps;
  } ticks[] = {{20, false}, {25, false}, {31, true}, {90, false}, {30, true}};
  for (const auto& t : ticks) {
    SCOPED_TRACE(t.value);
    {
      std::lock_guard lock(state.telemetry.mutex);
      state.telemetry.tables.hass_sensor = std::make_shared<const Json>(Json{{"sensor.s", t.value}, {"sensor.p", 50}});
    }
    const bool first = &t == &ticks[0];
    const device::Bytes before = screen.bytes();
    update_panel_frame(*ctx, kept, background, sensor, clock, false, damage);
    const std::vector<std::size_t> sent = screen.update(kept, damage);
    if (first) continue;
    for (const raster::Box& b : damage) EXPECT_EQ(raster::intersect(b, picture_box), b) << "redrawn beyond the picture";
    const device::Bytes& after = screen.bytes();
    std::vector<std::size_t> differ;
    for (std::size_t i = 0; i < device::kBlockCount; ++i) {
      const auto from = static_cast<std::ptrdiff_t>(i * device::kBlockSize);
      if (!std::equal(before.begin() + from, before.begin() + from + device::kBlockSize, after.begin() + from)) {
        differ.push_back(i);
      }
    }
    EXPECT_EQ(sent, differ);
    EXPECT_EQ(sent.empty(), !t.swaps);
    for (std::size_t block : sent) {
      const std::size_t first_pixel = block * device::kBlockSize / 2;
      const std::size_t last_pixel = ((block + 1) * device::kBlockSize - 1) / 2;
      const int row = static_cast<int>(first_pixel / raster::kFrameWidth);
      EXPECT_TRUE(row >= picture_box.y0 && row < picture_box.y1) << block;
      EXPECT_LE(static_cast<int>(first_pixel % raster::kFrameWidth), picture_box.x1) << block;
      EXPECT_GE(static_cast<int>(last_pixel % raster::kFrameWidth), picture_box.x0 - 1) << block;
    }
    const std::uint8_t* p = kept.pixel(305, 105);
    EXPECT_EQ(p[0], t.value <= 30 ? 0 : 255);
  }
}

}  // namespace
}  // namespace cs::playback
