#include "playback/fonts.h"

#include "platform/memory_release.h"

#include "foundation/console.h"
#include "raster/composite.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H
#include FT_SIZES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace cs::playback {

struct FtLibrary {
  FT_Library lib = nullptr;
  FtLibrary() {
    if (FT_Init_FreeType(&lib)) throw FontError("FreeType could not start");
  }
  ~FtLibrary() { FT_Done_FreeType(lib); }
};

// An open face, or one size of a face that all sizes of its file share (one
// mapping of the file and one set of its tables instead of one per size).
struct FtFace {
  FT_Face face = nullptr;
  std::shared_ptr<FtFace> base;  // a size: the face it belongs to
  FT_Size size = nullptr;        // a size: made active before each use
  std::uint64_t serial = 0;
  std::uint64_t round = 0;       // the caches' round in which it was last asked for
  ~FtFace() {
    if (size) FT_Done_Size(size);
    else if (face && !base) FT_Done_Face(face);
  }
  // Makes this size the one the shared face scales to.
  FT_Face activate() const {
    if (size) FT_Activate_Size(size);
    return face;
  }
};

namespace {

std::string ft_error_text(FT_Error err) {
  const char* s = FT_Error_String(err);
  return s ? std::string(s) : "FreeType error " + std::to_string(err);
}

std::shared_ptr<FtFace> open_face(FT_Library lib, const std::string& path) {
  auto f = std::make_shared<FtFace>();
  FT_Error err = FT_New_Face(lib, path.c_str(), 0, &f->face);
  if (err) {
    f->face = nullptr;
    throw FontError("cannot open font file: " + ft_error_text(err));
  }
  return f;
}

// The preferred Unicode character map: full repertoire before the Basic Multilingual Plane.
bool select_unicode_cmap(FT_Face face) {
  static const std::pair<int, int> kOrder[] = {{3, 10}, {0, 6}, {0, 4}, {3, 1}, {0, 3}, {0, 2}, {0, 1}, {0, 0}};
  for (auto [platform, encoding] : kOrder) {
    for (int i = 0; i < face->num_charmaps; ++i) {
      FT_CharMap cm = face->charmaps[i];
      if (cm->platform_id == platform && cm->encoding_id == encoding) {
        return FT_Set_Charmap(face, cm) == 0;
      }
    }
  }
  return false;
}

bool plain_family(const std::string& family) {
  return !family.empty() && family.find('/') == std::string::npos && family.find('\\') == std::string::npos &&
         family.find("..") == std::string::npos && family.find('\0') == std::string::npos;
}

std::string join(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

std::string font_extension(const std::string& bytes) {
  if (bytes.size() < 12) return {};
  const std::string_view tag(bytes.data(), 4);
  const char* extension = tag == std::string_view("\0\1\0\0", 4) || tag == "true" ? "ttf" : tag == "OTTO" ? "otf" : nullptr;
  if (extension == nullptr) return {};
  FtLibrary library;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library.lib, reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()), 0,
                         &face) != 0) {
    return {};
  }
  const bool usable = FT_IS_SFNT(face) && select_unicode_cmap(face);
  FT_Done_Face(face);
  return usable ? extension : std::string();
}

std::vector<std::string> ttf_names(const std::filesystem::path& font_dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(font_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ttf") == 0) names.push_back(name.substr(0, name.size() - 4));
  }
  return names;
}

std::u32string utf8_code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      const auto n = static_cast<unsigned char>(s[i + k]);
      if ((n & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (n & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

namespace {

// What an open face holds beyond its (mapped, file-backed) font file: the face
// and size records and the tables FreeType keeps in memory.
constexpr std::size_t kFaceBytes = 32u << 10;

std::size_t glyph_bytes(const GlyphImage& g) { return kLruEntryOverhead + sizeof(GlyphImage) + g.data.size(); }

}  // namespace

FontCaches::FontCaches(std::size_t budget)
    : lib_(std::make_unique<FtLibrary>()),
      font_paths_(budget / 64),
      ttfonts_(budget / 16),
      metrics_(budget / 64),
      measures_(budget / 32),
      draw_fonts_(budget / 16),
      runs_(budget / 4),
      glyphs_(budget / 2) {}

std::size_t FontCaches::bytes() const {
  return font_paths_.bytes() + ttfonts_.bytes() + metrics_.bytes() + measures_.bytes() + draw_fonts_.bytes() +
         runs_.bytes() + glyphs_.bytes();
}
FontCaches::~FontCaches() = default;

void FontCaches::end_round() {
  std::set<std::pair<std::string, int>> sizes;
  draw_fonts_.erase_if([&](const std::pair<std::string, int>& key, const std::shared_ptr<FtFace>& f) {
    if (f->round == round_) return false;
    sizes.insert(key);
    return true;
  });
  ttfonts_.erase_if([&](const std::string&, const std::shared_ptr<FtFace>& f) { return f->round != round_; });
  if (!sizes.empty()) {
    runs_.erase_if([&](const RunKey& k, const auto&) { return sizes.count({k.path, k.size}) > 0; });
  }
  runs_.drop_unused();
  measures_.drop_unused();
  // Glyphs are kept per subpixel position, and a reading's glyphs land on new
  // positions as its width changes: kept past their round, they would pile up
  // towards the budget over hours. A glyph is only rendered through its font,
  // which is then kept too, so this also takes the glyphs of the fonts closed above.
  glyphs_.drop_unused();
  // The faces that stay open let go of the file pages they touched: a large
  // font's pages are spread over the file, and each read maps the pages around
  // it too. Drawing from the caches does not touch them again.
  std::set<FT_Face> open;
  ttfonts_.for_each([&](const std::string&, const std::shared_ptr<FtFace>& f) { open.insert(f->face); });
  draw_fonts_.for_each([&](const auto&, const std::shared_ptr<FtFace>& f) { open.insert(f->face); });
  for (FT_Face face : open) {
    if (face->stream != nullptr) platform::release_mapped_pages(face->stream->base, face->stream->size);
  }
  ++round_;
}

std::optional<std::filesystem::path> FontCaches::get_font_path(const std::filesystem::path& font_dir,
                                                               const std::string& family) {
  auto key = std::make_pair(font_dir.string(), family);
  if (auto* hit = font_paths_.find(key)) return *hit;
  std::optional<std::filesystem::path> result;
  if (plain_family(family)) {
    std::filesystem::path p = font_dir / (family + ".ttf");
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) result = p;
  }
  if (!result) say("字体缺失: " + family + "，可用字体: " + join(ttf_names(font_dir)));
  font_paths_.put(key, result, kLruEntryOverhead + 2 * (key.first.size() + key.second.size()));
  return result;
}

std::shared_ptr<FtFace> FontCaches::get_cached_ttfont(const std::string& path) {
  if (auto* hit = ttfonts_.find(path)) {
    (*hit)->round = round_;
    return *hit;
  }
  std::shared_ptr<FtFace> f = open_face(lib_->lib, path);
  f->round = round_;
  select_unicode_cmap(f->face);
  ttfonts_.put(path, f, kLruEntryOverhead + path.size() + kFaceBytes);
  return f;
}

FontMetrics FontCaches::get_font_metrics(const std::string& path) {
  if (const FontMetrics* hit = metrics_.find(path)) return *hit;
  std::shared_ptr<FtFace> f = get_cached_ttfont(path);
  FT_Face face = f->face;
  auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  if (!head) throw FontError("the font has no head table");
  if (!hhea) throw FontError("the font has no hhea table");
  if (head->Units_Per_EM == 0) throw FontError("the font's units per em is 0");
  if (!face->charmap || face->charmap->encoding != FT_ENCODING_UNICODE) {
    throw FontError("the font has no Unicode character map");
  }
  FontMetrics m{head->Units_Per_EM, hhea->Ascender, hhea->Descender};
  metrics_.put(path, m, kLruEntryOverhead + 2 * path.size() + sizeof(FontMetrics));
  return m;
}

namespace {

int face_advance_units(FT_Face face, char32_t code_point) {
  const FT_UInt glyph = FT_Get_Char_Index(face, code_point);
  if (glyph == 0) return 0;
  FT_Fixed advance = 0;
  if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
  return static_cast<int>(advance);
}

}  // namespace

int FontCaches::advance_units(const std::string& path, char32_t code_point) {
  return face_advance_units(get_cached_ttfont(path)->face, code_point);
}

TextSize FontCaches::get_text_dimensions(const std::string& path, const std::string& text, double size) {
  MeasureKey key{path, text, size};
  if (auto* hit = measures_.find(key)) return *hit;
  TextSize result{100, 30};
  try {
    const FontMetrics m = get_font_metrics(path);
    const double scale = size / m.units_per_em;
    long long units = 0;
    const std::shared_ptr<FtFace> font = get_cached_ttfont(path);
    for (char32_t cp : utf8_code_points(text)) units += face_advance_units(font->face, cp);
    result = {static_cast<double>(units) * scale, (m.ascender - m.descender) * scale};
  } catch (const std::exception& e) {
    say(std::string("字体测量错误: ") + e.what());
  }
  measures_.put(key, result, kLruEntryOverhead + 2 * (path.size() + text.size()) + sizeof(TextSize));
  return result;
}

std::shared_ptr<FtFace> FontCaches::get_cached_font(const std::string& path, int size) {
  auto key = std::make_pair(path, size);
  if (auto* hit = draw_fonts_.find(key)) {
    (*hit)->round = (*hit)->base->round = round_;
    return *hit;
  }
  if (size <= 0) throw FontError("invalid font size " + std::to_string(size));
  std::shared_ptr<FtFace> base = get_cached_ttfont(path);
  if (!FT_IS_SCALABLE(base->face)) throw FontError("not a scalable font");
  auto f = std::make_shared<FtFace>();
  f->base = base;
  f->face = base->face;
  if (FT_Error err = FT_New_Size(base->face, &f->size)) {
    f->size = nullptr;
    throw FontError("cannot make a size: " + ft_error_text(err));
  }
  f->serial = next_serial_++;
  f->round = round_;
  f->activate();
  if (FT_Error err = FT_Set_Pixel_Sizes(f->face, 0, static_cast<FT_UInt>(size))) {
    throw FontError("cannot set the size: " + ft_error_text(err));
  }
  draw_fonts_.put(key, f, kLruEntryOverhead + 2 * path.size() + kFaceBytes);
  return f;
}

std::shared_ptr<const GlyphImage> FontCaches::glyph(FtFace& font, std::uint32_t index, int frac_x, int frac_y,
                                                   std::uint64_t max_pixels) {
  GlyphKey key{font.serial, index, frac_x, frac_y};
  if (auto* hit = glyphs_.find(key)) return *hit;
  auto g = std::make_shared<GlyphImage>();
  FT_Face face = font.activate();
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) == 0) {
    FT_GlyphSlot slot = face->glyph;
    g->advance = slot->linearHoriAdvance / 65536.0;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      // FreeType's y axis points up: a pen fy pixels lower moves the outline down.
      FT_Outline_Translate(&slot->outline, frac_x * 64 / kSubpixelSteps, -(frac_y * 64 / kSubpixelSteps));
      // The rasteriser allocates the outline's whole pixel box: a font whose
      // outlines are far larger than its size (tiny units per em, stray
      // points) is refused here, before that memory is taken.
      FT_BBox box;
      FT_Outline_Get_CBox(&slot->outline, &box);
      const std::uint64_t box_w = static_cast<std::uint64_t>(((box.xMax + 63) >> 6) - (box.xMin >> 6));
      const std::uint64_t box_h = static_cast<std::uint64_t>(((box.yMax + 63) >> 6) - (box.yMin >> 6));
      if (box_w * box_h > max_pixels) return nullptr;
      if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 && slot->bitmap.width > 0 && slot->bitmap.rows > 0) {
        const FT_Bitmap& bm = slot->bitmap;
        g->left = slot->bitmap_left;
        g->top = -slot->bitmap_top;
        g->width = static_cast<int>(bm.width);
        g->height = static_cast<int>(bm.rows);
        g->data.resize(static_cast<std::size_t>(g->width) * g->height);
        for (int r = 0; r < g->height; ++r) {
          std::memcpy(&g->data[static_cast<std::size_t>(r) * g->width],
                      bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch, static_cast<std::size_t>(g->width));
        }
      }
    }
  }
  std::shared_ptr<const GlyphImage> result = std::move(g);
  glyphs_.put(key, result, glyph_bytes(*result));
  return result;
}

std::shared_ptr<const Coverage> FontCaches::render_text(const std::string& path, int size, const std::string& text,
                                                        double x, double y, const raster::Box& clip,
                                                        std::uint64_t max_glyph_pixels) {
  auto steps = [](double v) { return static_cast<int>(std::lround((v - std::floor(v)) * kSubpixelSteps)); };
  const double fx = std::floor(x), fy = std::floor(y);
  if (!(std::fabs(fx) < 1e9 && std::fabs(fy) < 1e9)) throw FontError("text position out of range");
  // The clip relative to the whole-pixel origin; glyphs are placed in these pixels.
  const raster::Box rel{clip.x0 - static_cast<int>(fx), clip.y0 - static_cast<int>(fy), clip.x1 - static_cast<int>(fx),
                clip.y1 - static_cast<int>(fy)};
  RunKey key{path, size, text, steps(x), steps(y), rel};
  if (auto* hit = runs_.find(key)) return *hit;
  std::shared_ptr<FtFace> font = get_cached_font(path, size);
  FT_Face face = font->activate();

  // Pen positions relative to the whole-pixel origin, y downwards.
  const double scale = static_cast<double>(size) / face->units_per_EM;
  const double ascender_px = static_cast<double>(face->ascender) * scale;
  const double baseline = static_cast<double>(key.frac_y) / kSubpixelSteps + ascender_px;
  const double base_px = std::floor(baseline);
  const int base_frac = steps(baseline);
  // Every glyph lies inside the font's bounding box; one pixel of margin for the rasteriser.
  const int ink_x0 = static_cast<int>(std::floor(face->bbox.xMin * scale)) - 1;
  const int ink_x1 = static_cast<int>(std::ceil(face->bbox.xMax * scale)) + 1;
  const int ink_top = static_cast<int>(std::floor(-face->bbox.yMax * scale)) - 1;
  const int ink_bottom = static_cast<int>(std::ceil(-face->bbox.yMin * scale)) + 1;
  struct Placed {
    std::shared_ptr<const GlyphImage> g;
    int x, y;
  };
  std::vector<Placed> placed;
  std::uint64_t glyph_pixels = 0;
  double pen = static_cast<double>(key.frac_x) / kSubpixelSteps;
  raster::Box ink;
  auto over_budget = [&] {
    return FontError("the text needs more than " + std::to_string(max_glyph_pixels) + " glyph pixels");
  };
  for (char32_t cp : utf8_code_points(text)) {
    const FT_UInt gi = FT_Get_Char_Index(face, cp);
    if (gi == 0) continue;  // an unmapped character takes no room and draws nothing
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face, gi, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_HINTING, &advance) != 0) {
      continue;
    }
    const double pen_px = std::floor(pen);
    int frac = steps(pen);
    double whole = pen_px;
    if (frac == kSubpixelSteps) {
      frac = 0;
      whole += 1;
    }
    const int base_y = static_cast<int>(base_px) + (base_frac == kSubpixelSteps ? 1 : 0);
    const raster::Box reach{static_cast<int>(whole) + ink_x0, base_y + ink_top, static_cast<int>(whole) + ink_x1 + 1,
                    base_y + ink_bottom};
    pen += advance / 65536.0;
    if (raster::intersect(reach, rel).empty()) continue;  // wholly outside: never rendered
    auto g = glyph(*font, gi, frac, base_frac == kSubpixelSteps ? 0 : base_frac, max_glyph_pixels - glyph_pixels);
    if (!g) throw over_budget();
    if (g->width <= 0) continue;
    glyph_pixels += static_cast<std::uint64_t>(g->width) * g->height;
    if (glyph_pixels > max_glyph_pixels) throw over_budget();
    const int gx = static_cast<int>(whole) + g->left;
    const int gy = base_y + g->top;
    const raster::Box box = raster::intersect(raster::Box{gx, gy, gx + g->width, gy + g->height}, rel);
    if (box.empty()) continue;
    ink = raster::unite(ink, box);
    placed.push_back({g, gx, gy});
  }
  auto cov = std::make_shared<Coverage>();
  cov->glyph_pixels = glyph_pixels;
  if (!ink.empty()) {
    cov->left = ink.x0;
    cov->top = ink.y0;
    cov->width = ink.width();
    cov->height = ink.height();
    cov->data.assign(static_cast<std::size_t>(cov->width) * cov->height, 0);
    for (const auto& p : placed) {
      const raster::Box box = raster::intersect(raster::Box{p.x, p.y, p.x + p.g->width, p.y + p.g->height}, ink);
      for (int r = box.y0; r < box.y1; ++r) {
        std::uint8_t* dst = &cov->data[static_cast<std::size_t>(r - ink.y0) * cov->width + (box.x0 - ink.x0)];
        const std::uint8_t* src = &p.g->data[static_cast<std::size_t>(r - p.y) * p.g->width + (box.x0 - p.x)];
        for (int c = 0; c < box.width(); ++c) dst[c] = std::max(dst[c], src[c]);
      }
    }
  }
  std::shared_ptr<const Coverage> result = cov;
  runs_.put(key, result,
            kLruEntryOverhead + 2 * (path.size() + text.size()) + sizeof(Coverage) + result->data.size());
  return result;
}

raster::Box draw_coverage(raster::Image& layer, const Coverage& cov, int ox, int oy, const std::uint8_t rgba[4]) {
  const raster::Box target = raster::intersect(raster::Box{ox + cov.left, oy + cov.top, ox + cov.left + cov.width, oy + cov.top + cov.height},
                               raster::Box{0, 0, layer.width, layer.height});
  if (target.empty()) return raster::Box{};
  for (int y = target.y0; y < target.y1; ++y) {
    const std::uint8_t* c = &cov.data[static_cast<std::size_t>(y - oy - cov.top) * cov.width + (target.x0 - ox - cov.left)];
    raster::blend_colour_row(layer.pixel(target.x0, y), c, target.width(), rgba);
  }
  return target;
}

}  // namespace cs::playback
