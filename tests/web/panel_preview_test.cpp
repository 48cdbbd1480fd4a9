// The editor's exact preview: background and element pass as on the screen,
// label rewriting, bad input, PNG encoding, the rate limiter and the mirror.
#include "raster/decode.h"
#include "raster/png_encode.h"
#include "support/heavy_panel.h"
#include "support/picture_files.h"
#include "support/png_fixture.h"
#include "support/pass_parts.h"
#include "support/temp_dir.h"
#include "web/panel_preview.h"
#include "playback/history_store.h"
#include "support/calendar_time.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>

namespace cs::web {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Drives PanelPreview::draw with panels written as JSON and inspects the returned frame pixel by
// pixel. The fixture tests put pictures into the picture directory that SetUp creates, fill the
// graph history or the telemetry in the shared state where a panel needs them, then build a
// PanelPreview from state.pass() and draw at a chosen clock. The frame mirror test hands over
// frames itself and decodes the PNG it gets back. Label rewriting, PNG encoding and the rate
// limiter are tested without the fixture, as they need no files.
std::chrono::system_clock::time_point local_time(int year, int month, int day, int h, int m, int s) {
  std::tm tm = test::calendar_time(year, month, day, h, m, s);
  // With -1, mktime works out from the time zone rules whether daylight saving applies; a fixed 0
  // would move the hour on summer dates in zones that have it.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// The member order matters: state takes its paths from dir, so dir must be constructed first and
// destroyed last. Googletest builds a new fixture for each test, so history, telemetry and mirror
// start afresh every time.
struct PreviewFixture : ::testing::Test {
  TempDir dir;
  test::PassParts state{dir / "data", dir / "res"};
  playback::FrameMirror mirror;

  void SetUp() override {
    fs::create_directories(state.paths.picture_dir);
    // copy_file does not create parent directories, so the fonts directory has to exist before the
    // copy. A font missing from the system makes the copy throw, and the test fails here instead
    // of later on missing text.
    fs::create_directories(state.paths.data_dir / "fonts");
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                  state.paths.data_dir / "fonts" / "default_font.ttf");
  }

  // The text needs no sensor data, since its value comes from the clock given to draw. Its box
  // covers x 10 to 209 and y 10 to 69, and its font family is the stem of the file copied in
  // SetUp.
  static Json year_text() {
    return {{"id", "e1"}, {"mode", 1}, {"type", 1}, {"label", "DATE_year"}, {"label_name2", ""},
            {"x", 10}, {"y", 10}, {"width", 200}, {"height", 60}, {"fontColor", "#ffffff"}, {"fontSize", 40},
            {"fontFamily", "default_font"}, {"fontWeight", "normal"}, {"unit", ""}, {"integerDigits", -1},
            {"decimalDigits", -1}, {"textAlign", "left"}};
  }
};

// A label is rewritten only if it is text and label_name2 is present and not empty. Each "__" then
// starts a new bracketed key, so "d__Load__CPU Total" becomes three keys and the space in the last
// one stays. "k10temp__Tctl" keeps its underscores because its group is empty.
TEST(ElementsAsShown, RewritesGroupedLabelsOnly) {
  struct Case {
    Json element;
    Json label;
  } cases[] = {
      {{{"label_name2", "cpu"}, {"label", "total_usage"}}, "cpu['total_usage']"},
      {{{"label_name2", "Cpu"}, {"label", "d__Load__CPU Total"}}, "Cpu['d']['Load']['CPU Total']"},
      {{{"label_name2", ""}, {"label", "k10temp__Tctl"}}, "k10temp__Tctl"},
      {{{"label", "DATE_year"}}, "DATE_year"},
      {{{"label_name2", "cpu"}, {"label", 7}}, 7},
  };
  for (const Case& c : cases) {
    Json shown = elements_as_shown(Json::array({c.element}));
    EXPECT_EQ(shown[0]["label"], c.label) << c.element.dump();
  }
  // The result is dropped on purpose: this checks that the rewriting works on a copy and the
  // caller's panel keeps its plain label.
  Json original = Json::array({{{"label_name2", "cpu"}, {"label", "total_usage"}}});
  elements_as_shown(original);
  EXPECT_EQ(original[0]["label"], "total_usage");
}

// The background has one solid colour, so scaling cannot change its pixel values and everything
// outside the text box can be compared exactly.
TEST_F(PreviewFixture, DrawsScaledBackgroundThenElementsWithinTheirBox) {
  test::write_png(state.paths.picture_dir / "bg.png", 480, 188, 200, 0, 0);
  PanelPreview preview(state.pass());
  raster::Image frame = preview.draw({{"img", "bg.png"}, {"sensor", Json::array({year_text()})}},
                             local_time(2025, 2, 3, 9, 5, 7));
  ASSERT_EQ(frame.width, raster::kFrameWidth);
  ASSERT_EQ(frame.height, raster::kFrameHeight);
  int lit = 0;
  for (int y = 0; y < raster::kFrameHeight; ++y) {
    for (int x = 0; x < raster::kFrameWidth; ++x) {
      const std::uint8_t* p = frame.pixel(x, y);
      // The box is half open: 10 + 200 = 210 and 10 + 60 = 70 are the first column and row outside
      // it.
      const bool inside = x >= 10 && x < 210 && y >= 10 && y < 70;
      if (!inside) {
        // An ASSERT stops at the first wrong pixel; an EXPECT could print a failure for nearly the
        // whole frame.
        ASSERT_TRUE(p[0] == 200 && p[1] == 0 && p[2] == 0 && p[3] == 255) << x << "," << y;
      } else if (p[1] > 200) {
        // The background has no green, so only the white text can pass 200; faint edge pixels of
        // the glyphs are not counted.
        ++lit;
      }
    }
  }
  EXPECT_GT(lit, 100) << "the year should be written in white inside the box";
}

std::string png_data_url(const raster::Image& image) {
  const std::string png = test::encode_png_rgba(image);
  // The length macro counts the NUL that sodium writes as well: three bytes encode to four
  // characters but need a buffer of five. A buffer that is too small counts as misuse in sodium
  // and aborts the program.
  std::string text(sodium_base64_ENCODED_LEN(png.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(png.data()), png.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return "data:image/png;base64," + text;
}

raster::Image solid_image(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  raster::Image img(w, h);
  // Pixel i starts at byte i * 4. Alpha is set to 255 because the tests count only fully opaque
  // pixels.
  for (int i = 0; i < w * h; ++i) {
    img.rgba[i * 4] = r;
    img.rgba[i * 4 + 1] = g;
    img.rgba[i * 4 + 2] = b;
    img.rgba[i * 4 + 3] = 255;
  }
  return img;
}

// Pictures chosen in the editor and not saved yet travel with the panel as data
// URLs and are drawn as the saved ones would be; the next preview without them
// forgets them.
TEST_F(PreviewFixture, UnsavedPicturesAreDrawnFromTheRequest) {
  PanelPreview preview(state.pass());
  const auto clock = std::chrono::system_clock::now();
  // Any present-day year is far above maxValue 1, so the bar is full and shows its whole picture
  // of 200 by 10, which is 2000 pixels.
  Json bar = {{"id", "bar1"}, {"mode", 3}, {"type", 1}, {"label", "DATE_year"}, {"label_name2", ""},
              {"x", 100}, {"y", 100}, {"width", 200}, {"height", 10}, {"minValue", 0}, {"maxValue", 1},
              {"direction", 1}, {"pic", ""}, {"picData", png_data_url(solid_image(200, 10, 255, 0, 0))}};
  const Json panel = {{"img", ""}, {"imgData", png_data_url(solid_image(480, 188, 0, 160, 0))},
                      {"sensor", Json::array({bar})}};
  auto count = [](const raster::Image& frame, std::uint8_t r, std::uint8_t g) {
    int n = 0;
    for (int i = 0; i < raster::kFrameWidth * raster::kFrameHeight; ++i) {
      n += frame.rgba[i * 4] == r && frame.rgba[i * 4 + 1] == g && frame.rgba[i * 4 + 3] == 255;
    }
    return n;
  };
  const raster::Image frame = preview.draw(panel, clock);
  EXPECT_EQ(count(frame, 255, 0), 200 * 10) << "the whole unsaved bar picture";
  // Together the two counts make up the whole frame, so not a single blended or empty pixel is
  // allowed between bar and background.
  EXPECT_EQ(count(frame, 0, 160), raster::kFrameWidth * raster::kFrameHeight - 200 * 10) << "the unsaved background, scaled";

  // Saved under a name that does not exist: nothing stands in for it any more.
  Json saved_bar = bar;
  saved_bar.erase("picData");
  saved_bar["pic"] = "bar1_1.png";
  // The same preview object draws again, so a bar picture remembered from the first call would
  // show up here as red pixels.
  const raster::Image later = preview.draw({{"img", ""}, {"sensor", Json::array({saved_bar})}}, clock);
  EXPECT_EQ(count(later, 255, 0), 0);

  // Data that is not a picture costs the element or the background, nothing else.
  Json broken = panel;
  // The two values fail at different stages: the background is well-formed base64 that holds no
  // picture, while the bar's text cannot be decoded at all.
  broken["imgData"] = "data:image/png;base64,bm90IGEgcGljdHVyZQ==";
  broken["sensor"][0]["picData"] = "data:image/png;base64,@@@";
  // The capture surrounds only the draw and ends before the checks, so that their own failure
  // messages are not swallowed.
  testing::internal::CaptureStdout();
  const raster::Image none = preview.draw(broken, clock);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(none.rgba, std::vector<std::uint8_t>(raster::kFrameWidth * raster::kFrameHeight * 4, 0));
  EXPECT_NE(said.find("打开图片时发生错误"), std::string::npos) << said;
  EXPECT_NE(said.find("图片加载失败"), std::string::npos) << said;
}

// A picture-by-value element in the preview draws the row that fits, whether
// its picture is a file or chosen in the editor and not saved yet.
TEST_F(PreviewFixture, PictureRowsAreDrawnFromFilesAndFromTheRequest) {
  PanelPreview preview(state.pass());
  test::write_bytes((state.paths.picture_dir / "blue.png").string(), test::encode_png_rgba(solid_image(10, 10, 0, 0, 255)));
  const std::string unsaved = png_data_url(solid_image(10, 10, 255, 0, 0));
  // The lamp has no width or height, so its 10 by 10 picture covers x 50 to 59 and y 60 to 69. The
  // probe at (55, 65) lies inside it and the one at (61, 65) just to its right.
  Json lamp = {{"id", "l1"}, {"mode", 6}, {"type", 1}, {"label", "DATE_year"}, {"x", 50}, {"y", 60}};
  auto colour_at = [](const raster::Image& frame, int x, int y) {
    const std::uint8_t* p = frame.pixel(x, y);
    return std::vector<int>{p[0], p[1], p[2]};
  };
  const auto clock = local_time(2026, 5, 1, 12, 0, 0);
  // The value is 2026 in every case. It is within 3000, so the first row wins; it exceeds 2000, so
  // the second case falls through to the row without a condition, where picData wins over the file
  // named in pic. "2026" matches as text, and with only "1999" on offer nothing is drawn.
  const struct {
    Json rows;
    std::vector<int> shown;
  } cases[] = {
      {Json::array({{{"upTo", 3000}, {"pic", "blue.png"}}, {{"pic", "", }, {"picData", unsaved}}}), {0, 0, 255}},
      {Json::array({{{"upTo", 2000}, {"pic", "blue.png"}}, {{"pic", "blue.png"}, {"picData", unsaved}}}), {255, 0, 0}},
      {Json::array({{{"equals", "2026"}, {"pic", ""}, {"picData", unsaved}}, {{"pic", "blue.png"}}}), {255, 0, 0}},
      {Json::array({{{"equals", "1999"}, {"pic", "blue.png"}}}), {0, 0, 0}},
  };
  for (const auto& c : cases) {
    lamp["pictures"] = c.rows;
    const raster::Image frame = preview.draw({{"img", ""}, {"sensor", Json::array({lamp})}}, clock);
    EXPECT_EQ(colour_at(frame, 55, 65), c.shown) << c.rows.dump();
    EXPECT_EQ(colour_at(frame, 61, 65), (std::vector<int>{0, 0, 0})) << "at its own size: " << c.rows.dump();
  }
}

// A graph in the preview shows the line the screen keeps for the panel (the
// label as the screen draws it), and adds no sample to it.
TEST_F(PreviewFixture, GraphsShowTheScreensLineAndAddNothing) {
  // The value 5 is halfway between 0 and 10, so in a box 21 rows high that starts at 100 the line
  // lies on row 110. Column 120 is the middle of the 41 columns.
  const Json graph = {{"id", "g1"}, {"mode", 5}, {"type", 5}, {"label", "t"}, {"label_name2", "cpu"},
                      {"x", 100}, {"y", 100}, {"width", 41}, {"height", 21}, {"minValue", 0}, {"maxValue", 10},
                      {"points", 5}, {"lineWidth", 1}, {"lineColor", "#ffffff"}};
  // The key has to be made from the rewritten label, cpu['t'], because the screen keeps its line
  // under that one; with the plain label the samples would be stored where the preview does not
  // look.
  const playback::GraphKey key = playback::graph_key("p1", 0, elements_as_shown(Json::array({graph}))[0]);
  std::chrono::system_clock::time_point t{};
  for (int i = 0; i < 5; ++i) state.graph_history.sample(key, 5, 0, t += std::chrono::seconds(1), 5);
  // The number of values could stay at 5 if a new sample pushed out an old one, so the stamp is
  // compared as well.
  const std::uint64_t stamp = state.graph_history.samples(key).stamp;

  PanelPreview preview(state.pass());
  auto lit_rows = [](const raster::Image& frame, int x) {
    std::vector<int> rows;
    for (int y = 0; y < raster::kFrameHeight; ++y)
      if (frame.pixel(x, y)[3] != 0) rows.push_back(y);
    return rows;
  };
  // The second round draws with a clock one hour later, and the line must not move or lose points
  // for that.
  for (int i = 0; i < 2; ++i) {
    const raster::Image frame = preview.draw({{"id", "p1"}, {"img", ""}, {"sensor", Json::array({graph})}},
                                             std::chrono::system_clock::now() + std::chrono::hours(i));
    EXPECT_EQ(lit_rows(frame, 120), std::vector<int>{110});
  }
  EXPECT_EQ(state.graph_history.samples(key).stamp, stamp);
  EXPECT_EQ(state.graph_history.samples(key).values.size(), 5u);
  // Another panel's graph in the same place has no line yet.
  const raster::Image other = preview.draw({{"id", "p2"}, {"img", ""}, {"sensor", Json::array({graph})}},
                                           std::chrono::system_clock::now());
  EXPECT_TRUE(lit_rows(other, 120).empty());
  // Looking for the line of p2 must not leave an empty entry behind in the history.
  EXPECT_EQ(state.graph_history.size(), 1u);
}

TEST_F(PreviewFixture, FailingPassAndBadPictureNamesLeaveTheBackgroundOrNothing) {
  test::write_png(state.paths.picture_dir / "bg.png", 960, 376, 0, 0, 200);
  // This picture is real and readable but lies outside the picture directory; a green frame would
  // show that a name had reached it.
  test::write_png(state.paths.data_dir / "secret.png", 960, 376, 0, 200, 0);
  PanelPreview preview(state.pass());
  const auto clock = std::chrono::system_clock::now();

  Json no_mode = year_text();
  no_mode.erase("mode");
  // The sound element comes first, yet it must not appear either. White text would change the blue
  // channel from 200 to 255, so checking that channel is enough.
  raster::Image kept = preview.draw({{"img", "bg.png"}, {"sensor", Json::array({year_text(), no_mode})}}, clock);
  for (int i = 0; i < raster::kFrameWidth * raster::kFrameHeight; ++i) {
    ASSERT_EQ(kept.rgba[i * 4 + 2], 200) << "a pass that fails draws none of its elements";
  }

  for (const char* img : {"", "../secret.png", "missing.png", ".", "a\\b.png"}) {
    raster::Image frame = preview.draw({{"img", img}, {"sensor", Json::array()}}, clock);
    EXPECT_EQ(frame.rgba, std::vector<std::uint8_t>(raster::kFrameWidth * raster::kFrameHeight * 4, 0)) << img;
  }
  // Wrong shapes are errors of the caller, not blank frames: the panel must be an object and its
  // sensor entry an array.
  EXPECT_THROW(preview.draw(Json::array(), clock), std::invalid_argument);
  EXPECT_THROW(preview.draw({{"sensor", "x"}}, clock), std::invalid_argument);
}

// The heaviest panel the budgets allow, previewed with its background: the
// answer comes within the preview's time budget (plus one element's work and
// the encoding), over and over, without the memory growing.
TEST_F(PreviewFixture, HeavyPanelIsAnsweredWithinTheBudget) {
  test::write_png(state.paths.picture_dir / "bg.png", 3840, 2160, 20, 20, 20);
  const test::HeavyPanel heavy = test::heavy_panel(state.paths.picture_dir);
  {
    // The inner block releases the mutex before drawing starts; a draw that needs it would
    // otherwise wait forever. The table is replaced as a whole because it is shared as constant
    // data.
    std::lock_guard lock(state.telemetry.mutex);
    state.telemetry.tables.hass_sensor = std::make_shared<const Json>(heavy.hass);
  }
  PanelPreview preview(state.pass());
  // The peak is reset before the baseline is read, otherwise a higher peak from earlier work could
  // hide the growth.
  test::reset_peak_rss();
  const long rss_before = test::peak_rss_kib();
  double slowest = 0;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    // The timed stretch includes drawing and encoding, while the decoding below comes after the
    // clock has been read.
    const std::string png = raster::encode_png_rgb(preview.draw({{"img", "bg.png"}, {"sensor", heavy.sensor}},
                                                        std::chrono::system_clock::now()));
    testing::internal::GetCapturedStdout();
    slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    EXPECT_EQ(raster::decode_image(png).width, raster::kFrameWidth);
  }
  const long rss_growth = test::peak_rss_kib() - rss_before;
  std::cout << "heavy preview: slowest " << slowest << " s, peak resident memory grew by " << rss_growth << " KiB\n";
  // The extra 2 seconds cover the element still being drawn when the budget runs out, and the
  // encoding.
  EXPECT_LT(slowest, std::chrono::duration<double>(playback::kPreviewTimeBudget).count() + 2.0);
  if (test::kResidentMemoryIsMeaningful) {
    EXPECT_LT(rss_growth, 160 * 1024);
  }
}

TEST(PngEncode, KeepsColoursAndDropsAlpha) {
  raster::Image image(7, 3);
  // The largest values are 20 * 12 = 240 and 20 * 5 + 1 = 101, so no cast wraps. Odd pixels are
  // fully transparent, which shows that colours are kept as they are and not multiplied by alpha.
  for (int i = 0; i < 21; ++i) {
    image.rgba[i * 4] = static_cast<std::uint8_t>(i * 12);
    image.rgba[i * 4 + 1] = static_cast<std::uint8_t>(255 - i);
    image.rgba[i * 4 + 2] = static_cast<std::uint8_t>(i * 5 + 1);
    image.rgba[i * 4 + 3] = static_cast<std::uint8_t>(i % 2 ? 0 : 128);
  }
  raster::Image back = raster::decode_image(raster::encode_png_rgb(image));
  ASSERT_EQ(back.width, 7);
  ASSERT_EQ(back.height, 3);
  for (int i = 0; i < 21; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(back.rgba[i * 4 + c], image.rgba[i * 4 + c]);
    EXPECT_EQ(back.rgba[i * 4 + 3], 255);
  }
  EXPECT_THROW(raster::encode_png_rgb(raster::Image()), raster::RasterError);
}

TEST(RateLimiter, AllowsABurstThenRefillsPerClient) {
  // The burst is 3 and the refill 2 per second. Three calls at 100.0 empty the bucket, 100.1 has
  // only 0.2 of a token, and 101.1 has 2.2, enough for two calls. Time is passed in, so the test
  // never sleeps.
  RateLimiter limiter(3, 2);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.allow("a", 100.0));
  EXPECT_FALSE(limiter.allow("a", 100.1));
  EXPECT_TRUE(limiter.allow("b", 100.1)) << "another client has its own bucket";
  EXPECT_TRUE(limiter.allow("a", 101.1));
  EXPECT_TRUE(limiter.allow("a", 101.1));
  EXPECT_FALSE(limiter.allow("a", 101.1));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.allow("a", 200.0)) << "the bucket never holds more than the burst";
  EXPECT_FALSE(limiter.allow("a", 200.0));
}

TEST_F(PreviewFixture, MirrorAnswersTheLastFrameHandedToTheScreen) {
  EXPECT_EQ(last_frame_png(mirror), "");
  raster::Image frame(raster::kFrameWidth, raster::kFrameHeight);
  frame.pixel(5, 6)[0] = 250;
  frame.pixel(5, 6)[3] = 255;
  // With no boxes given, the first update must take over the whole frame.
  mirror.update(frame, {});
  raster::Image back = raster::decode_image(last_frame_png(mirror));
  ASSERT_EQ(back.width, raster::kFrameWidth);
  EXPECT_EQ(back.pixel(5, 6)[0], 250);
  EXPECT_EQ(back.pixel(5, 7)[0], 0);

  // Later ticks hand over only the boxes they changed.
  frame.pixel(5, 6)[0] = 10;
  frame.pixel(900, 300)[0] = 99;
  mirror.update(frame, {raster::Box{890, 290, 910, 310}});
  back = raster::decode_image(last_frame_png(mirror));
  EXPECT_EQ(back.pixel(900, 300)[0], 99);
  EXPECT_EQ(back.pixel(5, 6)[0], 250) << "outside the boxes the frame is as it was";
}

}  // namespace
}  // namespace cs::web
