#include "playback/element_pass.h"
#include "playback/fonts.h"
#include "raster/composite.h"

#include "support/pass_parts.h"
#include "support/temp_dir.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace cs::playback {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
namespace fs = std::filesystem;

const fs::path kFont = fs::path(build_paths::source_dir) / "resources/fonts/default_font.ttf";

// units per em, ascender and descender read straight from the file's head and hhea tables.
struct RawMetrics {
  int upem, ascender, descender;
};
RawMetrics raw_metrics(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string d = ss.str();
  auto u16 = [&](std::size_t at) { return (static_cast<unsigned char>(d[at]) << 8) | static_cast<unsigned char>(d[at + 1]); };
  auto u32 = [&](std::size_t at) { return (static_cast<std::uint32_t>(u16(at)) << 16) | u16(at + 2); };
  RawMetrics m{};
  for (int i = 0, n = u16(4); i < n; ++i) {
    const std::size_t rec = 12 + 16 * static_cast<std::size_t>(i);
    const std::string tag = d.substr(rec, 4);
    const std::size_t off = u32(rec + 8);
    if (tag == "head") m.upem = u16(off + 18);
    if (tag == "hhea") {
      m.ascender = static_cast<std::int16_t>(u16(off + 4));
      m.descender = static_cast<std::int16_t>(u16(off + 6));
    }
  }
  return m;
}

TEST(Fonts, MeasuresComeFromTheFontTables) {
  FontCaches fonts;
  const std::string path = kFont.string();
  const RawMetrics raw = raw_metrics(kFont);
  ASSERT_GT(raw.upem, 0);
  const FontMetrics m = fonts.get_font_metrics(path);
  auto advance = [&](char32_t c) { return fonts.advance_units(path, c); };
  EXPECT_EQ(m.units_per_em, raw.upem);
  EXPECT_EQ(m.ascender, raw.ascender);
  EXPECT_EQ(m.descender, raw.descender);

  const TextSize one = fonts.get_text_dimensions(path, "1", 20);
  EXPECT_DOUBLE_EQ(one.width, advance(U'1') * 20.0 / raw.upem);
  EXPECT_DOUBLE_EQ(one.height, (raw.ascender - raw.descender) * 20.0 / raw.upem);
  // Widths add up per character, heights do not depend on the text.
  const TextSize many = fonts.get_text_dimensions(path, "111 温度", 20);
  EXPECT_DOUBLE_EQ(many.width, (3 * advance(U'1') + advance(U' ') + advance(U'温') +
                                advance(U'度')) * 20.0 / raw.upem);
  EXPECT_DOUBLE_EQ(many.height, one.height);
  // A character the font lacks counts zero; a fractional size is measured as it is.
  ASSERT_GT(advance(U'1'), 0);
  ASSERT_EQ(advance(U'\U0001F600'), 0);
  EXPECT_DOUBLE_EQ(fonts.get_text_dimensions(path, "1\U0001F6001", 20).width, 2 * one.width);
  EXPECT_DOUBLE_EQ(fonts.get_text_dimensions(path, "1", 16.5).width, one.width * 16.5 / 20);
}

TEST(Fonts, UnreadableFontMeasuresAsFallbackAndFailsToLoad) {
  test::TempDir dir;
  const fs::path bad = dir / "bad.ttf";
  test::write_text(bad, "not a font at all");
  FontCaches fonts;
  CaptureStdout();
  EXPECT_EQ(fonts.get_text_dimensions(bad.string(), "12", 20), (TextSize{100, 30}));
  EXPECT_EQ(fonts.get_text_dimensions(bad.string(), "12", 20), (TextSize{100, 30}));  // remembered: silent
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(out.rfind("字体测量错误: ", 0), 0u) << out;
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  EXPECT_THROW(fonts.get_cached_font(bad.string(), 20), FontError);
  EXPECT_THROW(fonts.get_cached_font(kFont.string(), 0), FontError);
}

TEST(Fonts, FractionalPositionsMoveTheInk) {
  FontCaches fonts;
  const std::string path = kFont.string();
  // Ink centroid of a rendered text, in frame pixels for an origin at (x, y).
  auto centroid = [&](double x, double y) {
    auto cov = fonts.render_text(path, 24, "1|8", x, y);
    double sx = 0, sy = 0, total = 0;
    for (int r = 0; r < cov->height; ++r)
      for (int c = 0; c < cov->width; ++c) {
        const double w = cov->data[static_cast<std::size_t>(r) * cov->width + c];
        sx += w * (c + cov->left + 0.5);
        sy += w * (r + cov->top + 0.5);
        total += w;
      }
    EXPECT_GT(total, 0);
    return std::pair{sx / total + std::floor(x), sy / total + std::floor(y)};
  };
  const auto base = centroid(100, 50);
  for (double dx : {0.25, 0.5, 0.75, 1.0, 3.5}) {
    const auto moved = centroid(100 + dx, 50);
    EXPECT_NEAR(moved.first - base.first, dx, 0.08) << dx;
    EXPECT_NEAR(moved.second, base.second, 0.02) << dx;
  }
  for (double dy : {0.25, 0.5, 2.75}) {
    const auto moved = centroid(100, 50 + dy);
    EXPECT_NEAR(moved.second - base.second, dy, 0.08) << dy;
  }
  // The top of the ascender line is at y: ink starts below it and above the descender line.
  auto cov = fonts.render_text(path, 24, "1|8", 0, 0);
  const RawMetrics raw = raw_metrics(kFont);
  EXPECT_GE(cov->top, 0);
  EXPECT_LE(cov->top + cov->height, std::ceil((raw.ascender - raw.descender) * 24.0 / raw.upem) + 1);
}

// A text may take so many glyph pixels. A glyph that would go past what is
// left is refused before the rasteriser allocates it: a hostile font's outline
// can be far larger than its size, and rendering it first costs that memory.
TEST(Fonts, AGlyphPastTheTextsAllowanceIsRefusedBeforeItIsRendered) {
  const std::string path = kFont.string();
  const std::uint64_t needed = FontCaches().render_text(path, 300, "W", 0, 0)->glyph_pixels;
  ASSERT_GT(needed, 10000u);
  struct Case {
    std::uint64_t allowance;
    bool drawn;
  };
  for (const Case c : {Case{needed, true}, Case{needed - 1, false}, Case{1, false}}) {
    FontCaches fonts;
    fonts.get_cached_font(path, 300);
    const std::size_t before = fonts.bytes();
    if (c.drawn) {
      EXPECT_EQ(fonts.render_text(path, 300, "W", 0, 0, raster::Box{0, 0, raster::kFrameWidth, raster::kFrameHeight},
                                  c.allowance)->glyph_pixels, needed);
    } else {
      EXPECT_THROW(fonts.render_text(path, 300, "W", 0, 0, raster::Box{0, 0, raster::kFrameWidth, raster::kFrameHeight},
                                     c.allowance), FontError) << c.allowance;
      EXPECT_EQ(fonts.bytes(), before) << "refused glyph kept: allowance " << c.allowance;
    }
  }
}

// The sizes of one font file share the file's face: using one size between
// the glyphs of another, or measuring between them, must not change a pixel.
TEST(Fonts, SizesOfOneFileRenderAsIfAlone) {
  const std::string path = kFont.string();
  struct Run {
    int size;
    const char* text;
  };
  const Run runs[] = {{12, "12:34 温度"}, {40, "98%"}, {24, "1|8 CPU"}, {12, "56 MB/s"}, {40, "温度 7"}};
  std::vector<std::vector<std::uint8_t>> alone;
  for (const Run& r : runs) {
    FontCaches own;
    alone.push_back(own.render_text(path, r.size, r.text, 10.25, 5.5)->data);
  }
  FontCaches shared;
  for (int round = 0; round < 2; ++round) {  // the second round draws from warm caches
    for (std::size_t i = 0; i < std::size(runs); ++i) {
      shared.get_text_dimensions(path, runs[i].text, runs[(i + 1) % std::size(runs)].size);
      shared.get_cached_font(path, runs[(i + 2) % std::size(runs)].size);
      EXPECT_EQ(shared.render_text(path, runs[i].size, runs[i].text, 10.25, 5.5)->data, alone[i])
          << runs[i].text << " at " << runs[i].size << ", round " << round;
    }
  }
  // A glyph not yet rendered at one size, asked for right after another size was used.
  FontCaches fresh;
  fresh.get_cached_font(path, 40);
  EXPECT_EQ(fresh.render_text(path, 12, "12:34 温度", 10.25, 5.5)->data, alone[0]);
}

TEST(Fonts, FacesNotAskedForInARoundCloseAndDrawAsBeforeWhenAskedAgain) {
  const std::string kept = kFont.string();
  const std::string other = (kFont.parent_path() / "Comfortaa-Bold.ttf").string();
  FontCaches caches;
  const auto kept_text = caches.render_text(kept, 24, "12:34", 3.5, 2.25)->data;
  const auto other_text = caches.render_text(other, 30, "98%", 3.5, 2.25)->data;
  const std::size_t both = caches.bytes();
  caches.end_round();  // both were asked for in this round: nothing closes
  EXPECT_EQ(caches.bytes(), both);
  caches.get_cached_font(kept, 24);
  caches.get_text_dimensions(kept, "x", 24);
  caches.end_round();  // the other face, its glyphs and its texts go
  EXPECT_LT(caches.bytes(), both);
  // The face left open let go of its file's pages: new glyphs read them again.
  EXPECT_EQ(caches.render_text(kept, 24, "温度 56", 3.5, 2.25)->data,
            FontCaches().render_text(kept, 24, "温度 56", 3.5, 2.25)->data);
  caches.end_round();  // nothing asked for: the last face goes too
  EXPECT_EQ(caches.render_text(kept, 24, "12:34", 3.5, 2.25)->data, kept_text);
  EXPECT_EQ(caches.render_text(other, 30, "98%", 3.5, 2.25)->data, other_text);
}

// A clock and a centred reading land their glyphs on new subpixel positions
// as their widths change. Over many rounds the caches must hold about what one
// round drew, not every position ever drawn.
TEST(Fonts, ReadingsThatMoveOnDoNotPileUpOverRounds) {
  const std::string path = kFont.string();
  FontCaches caches;
  std::size_t after_first_rounds = 0, most_later = 0;
  for (int round = 0; round < 120; ++round) {
    for (int tick = 0; tick < 5; ++tick) {
      const int second = round * 5 + tick;
      const std::string clock = std::to_string(10 + second / 60 % 50) + ":" + std::to_string(10 + second % 50);
      const std::string reading = std::to_string(second % 97) + "." + std::to_string(second % 7) + "%";
      const double centred = 200 - caches.get_text_dimensions(path, reading, 24).width / 2.0;
      caches.render_text(path, 24, clock, 20 + second % 16 / 16.0, 10 + second / 16 % 16 / 16.0);
      caches.render_text(path, 24, reading, centred, 40.5);
    }
    caches.end_round();
    if (round < 10) after_first_rounds = std::max(after_first_rounds, caches.bytes());
    if (round >= 100) most_later = std::max(most_later, caches.bytes());
  }
  EXPECT_LE(most_later, after_first_rounds + after_first_rounds / 10);
}

TEST(Fonts, CodePoints) {
  EXPECT_EQ(utf8_code_points("a温\xF0\x9F\x98\x80"), (std::u32string{U'a', U'温', U'\U0001F600'}));
  EXPECT_EQ(utf8_code_points("a\xFF" "b\xE6\xB8"), (std::u32string{U'a', 0xFFFD, U'b', 0xFFFD, 0xFFFD}));
}

struct FontLookupFixture : testing::Test {
  test::TempDir dir;
  test::PassParts state{dir / "data", dir / "res"};
  fs::path fonts_dir = state.paths.data_dir / "fonts";
  raster::Image frame{raster::kFrameWidth, raster::kFrameHeight};

  FontLookupFixture() {
    fs::create_directories(fonts_dir);
    fs::copy_file(kFont, fonts_dir / "default_font.ttf");
  }

  static Json text(const std::string& family) {
    return {{"mode", 1},         {"type", 1},          {"label", "DATE_year"}, {"x", 10},
            {"y", 10},           {"width", 200},       {"height", 40},         {"fontSize", 16.5},
            {"fontFamily", family}, {"fontColor", "#fff"}, {"fontWeight", "normal"}, {"textAlign", "left"},
            {"integerDigits", -1}, {"decimalDigits", -1}};
  }

  std::string draw(ElementPassContext& ctx, const Json& sensor) {
    frame = raster::Image(raster::kFrameWidth, raster::kFrameHeight);
    CaptureStdout();
    draw_panel_elements(ctx, frame, sensor, std::chrono::system_clock::now(), true);
    return GetCapturedStdout();
  }
};

TEST_F(FontLookupFixture, MissingFamiliesAndRemovedFiles) {
  auto ctx = make_element_pass_context(state.pass());
  // Not there: one line listing what is there, then silence while remembered.
  EXPECT_EQ(draw(*ctx, Json::array({text("later")})), "字体缺失: later，可用字体: default_font\n");
  fs::copy_file(kFont, fonts_dir / "later.ttf");
  EXPECT_EQ(draw(*ctx, Json::array({text("later")})), "");
  EXPECT_TRUE(raster::alpha_bounds(frame).empty());
  // A new process (a new context) finds it.
  auto fresh = make_element_pass_context(state.pass());
  EXPECT_EQ(draw(*fresh, Json::array({text("later")})), "");
  EXPECT_FALSE(raster::alpha_bounds(frame).empty());

  // Removed after it was found: said on the next frame, then counted, not repeated.
  fs::remove(fonts_dir / "later.ttf");
  const std::string gone = "字体文件 later 不存在！\n可用字体列表: default_font\n当前字体目录: " + fonts_dir.string() + "\n";
  EXPECT_EQ(draw(*fresh, Json::array({text("later")})), gone);
  EXPECT_EQ(draw(*fresh, Json::array({text("later")})), "");

  // Names with a directory part name no file; other extensions are not looked for.
  for (const char* family : {"../fonts/default_font", "default_font.ttf", "sub/x"}) {
    EXPECT_EQ(draw(*fresh, Json::array({text(family)})),
              std::string("字体缺失: ") + family + "，可用字体: default_font\n");
  }
}

TEST_F(FontLookupFixture, UnloadableFontSkipsTheElementWithItsMessage) {
  test::write_text(fonts_dir / "broken.ttf", "garbage");
  auto ctx = make_element_pass_context(state.pass());
  const std::string out = draw(*ctx, Json::array({text("broken"), text("default_font")}));
  const std::string path = (fonts_dir / "broken.ttf").string();
  EXPECT_EQ(out.rfind("字体测量错误: ", 0), 0u) << out;
  EXPECT_NE(out.find("\n字体加载失败: " + path + " "), std::string::npos) << out;
  EXPECT_FALSE(raster::alpha_bounds(frame).empty());  // the second text is drawn
}

}  // namespace
}  // namespace cs::playback
