#pragma once
// Fonts of text elements: finding the file for a family, metrics read from the
// font's own tables, text measures, and the rasteriser's font objects. Every
// step is cached; the caches live as long as the display loop.
#include "playback/budgets.h"
#include "foundation/lru_cache.h"
#include "raster/box.h"
#include "raster/image.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cs::playback {

struct FontError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Metrics of one font file, in font units. Advances are read per character
// from the font when a text is measured.
struct FontMetrics {
  int units_per_em = 0;
  int ascender = 0;
  int descender = 0;
};

struct TextSize {
  double width = 0;
  double height = 0;
  bool operator==(const TextSize&) const = default;
};

// Anti-aliased coverage of a rendered text, placed relative to a whole-pixel origin.
struct Coverage {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> data;
  std::uint64_t glyph_pixels = 0;  // the area of the glyphs that reached the clip
};

struct FtFace;  // an open FreeType face
struct FtLibrary;

struct PairHash {
  std::size_t operator()(const std::pair<std::string, std::string>& k) const {
    return std::hash<std::string>()(k.first) * 31 + std::hash<std::string>()(k.second);
  }
  std::size_t operator()(const std::pair<std::string, int>& k) const {
    return std::hash<std::string>()(k.first) * 31 + static_cast<std::size_t>(k.second);
  }
};

struct MeasureKey {
  std::string path;
  std::string text;
  double size;
  bool operator==(const MeasureKey&) const = default;
};
struct MeasureKeyHash {
  std::size_t operator()(const MeasureKey& k) const {
    return std::hash<std::string>()(k.path) ^ (std::hash<std::string>()(k.text) * 131) ^ std::hash<double>()(k.size);
  }
};

// Fractional positions are honoured to 1/16 pixel.
constexpr int kSubpixelSteps = 16;

struct RunKey {
  std::string path;
  int size;
  std::string text;
  int frac_x;  // in 1/kSubpixelSteps pixel
  int frac_y;
  raster::Box clip;    // relative to the whole-pixel origin
  bool operator==(const RunKey&) const = default;
};
struct RunKeyHash {
  std::size_t operator()(const RunKey& k) const {
    return std::hash<std::string>()(k.text) ^ (std::hash<std::string>()(k.path) * 131) ^
           (static_cast<std::size_t>(k.size) << 20) ^ (static_cast<std::size_t>(k.frac_x) << 8) ^
           static_cast<std::size_t>(k.frac_y) ^ (static_cast<std::size_t>(k.clip.x0) << 32) ^
           (static_cast<std::size_t>(k.clip.y0) << 44);
  }
};

// One rendered glyph: coverage relative to the pen position, and the advance.
struct GlyphImage {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  double advance = 0;  // pixels
  std::vector<std::uint8_t> data;
};

struct GlyphKey {
  std::uint64_t font;  // serial of the drawing font object
  std::uint32_t glyph;
  int frac_x;
  int frac_y;
  bool operator==(const GlyphKey&) const = default;
};
struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& k) const {
    return std::hash<std::uint64_t>()(k.font * 1000003u ^ (static_cast<std::uint64_t>(k.glyph) << 12) ^
                                      (static_cast<std::uint64_t>(k.frac_x) << 6) ^ static_cast<std::uint64_t>(k.frac_y));
  }
};

class FontCaches {
 public:
  // budget_bytes is shared out among the caches below: half for rendered
  // glyphs, a quarter for rendered texts, the rest for faces, metrics and measures.
  explicit FontCaches(std::size_t budget_bytes = kFontCacheBytes);
  ~FontCaches();
  FontCaches(const FontCaches&) = delete;
  FontCaches& operator=(const FontCaches&) = delete;

  // The font file of a family in font_dir, or nullopt after printing the
  // "字体缺失" line. Remembered per (font_dir, family), missing results included.
  std::optional<std::filesystem::path> get_font_path(const std::filesystem::path& font_dir, const std::string& family);

  // Metrics of the font file; remembered per path. Throws FontError.
  FontMetrics get_font_metrics(const std::string& path);
  // The advance of the character in font units; 0 when the font lacks it. Throws FontError.
  int advance_units(const std::string& path, char32_t code_point);

  // (width, height) of text at a size in pixels, from the metrics; (100, 30)
  // after printing "字体测量错误" when the font cannot be measured.
  TextSize get_text_dimensions(const std::string& path, const std::string& text, double size);

  // The rasteriser's font at a whole pixel size. Throws FontError.
  std::shared_ptr<FtFace> get_cached_font(const std::string& path, int size);

  // The coverage of text drawn with its left edge at x and the top of its
  // ascender line at y (fractions of x and y count), relative to (floor x, floor y),
  // cut to clip (in the same pixels as x and y). Glyphs outside clip are not
  // rendered. Throws FontError when the glyphs reaching clip would take more
  // than max_glyph_pixels (a text already rendered is returned as it is).
  std::shared_ptr<const Coverage> render_text(const std::string& path, int size, const std::string& text, double x,
                                              double y, const raster::Box& clip = raster::Box{0, 0, raster::kFrameWidth, raster::kFrameHeight},
                                              std::uint64_t max_glyph_pixels = kMaxFrameGlyphPixels);

  // Bytes held by all the caches together.
  std::size_t bytes() const;

  // Ends a round of drawing: closes the faces nothing asked for since the last
  // call, with the glyphs and texts drawn from them (an open face keeps its
  // file's pages resident), and drops the texts measured or rendered and the
  // glyphs rendered that nothing asked for (readings that moved on).
  void end_round();

 private:
  std::shared_ptr<FtFace> get_cached_ttfont(const std::string& path);
  // The rendered glyph (cached); null, with nothing rendered, when its outline
  // would take more than max_pixels.
  std::shared_ptr<const GlyphImage> glyph(FtFace& font, std::uint32_t index, int frac_x, int frac_y,
                                          std::uint64_t max_pixels);

  std::unique_ptr<FtLibrary> lib_;
  LruCache<std::pair<std::string, std::string>, std::optional<std::filesystem::path>, PairHash> font_paths_;
  LruCache<std::string, std::shared_ptr<FtFace>> ttfonts_;
  LruCache<std::string, FontMetrics> metrics_;
  LruCache<MeasureKey, TextSize, MeasureKeyHash> measures_;
  LruCache<std::pair<std::string, int>, std::shared_ptr<FtFace>, PairHash> draw_fonts_;
  LruCache<RunKey, std::shared_ptr<const Coverage>, RunKeyHash> runs_;
  LruCache<GlyphKey, std::shared_ptr<const GlyphImage>, GlyphKeyHash> glyphs_;
  std::uint64_t next_serial_ = 1;
  std::uint64_t round_ = 0;  // counts the calls of end_round
};

// The extension a font file's content calls for: "ttf" for TrueType outlines,
// "otf" for OpenType with CFF outlines, each only when the rasteriser opens it
// and it has a Unicode character map; "" for anything else.
std::string font_extension(const std::string& bytes);

// The names (without ".ttf") of the .ttf files in a folder, in directory order.
std::vector<std::string> ttf_names(const std::filesystem::path& font_dir);

// Code points of a UTF-8 text; a byte that starts no valid sequence gives U+FFFD.
std::u32string utf8_code_points(std::string_view text);

// Draws coverage in colour (straight RGBA) with its origin at (ox, oy): each
// covered pixel is composited source-over with alpha coverage * a / 255.
// Returns the box touched.
raster::Box draw_coverage(raster::Image& layer, const Coverage& coverage, int ox, int oy, const std::uint8_t rgba[4]);

}  // namespace cs::playback
