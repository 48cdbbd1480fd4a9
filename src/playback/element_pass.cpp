#include "playback/element_pass.h"

#include "elements/element_fields.h"
#include "elements/element_kind.h"
#include "elements/graph_drawing.h"
#include "foundation/repeat_filter.h"

#include "foundation/json_values.h"

#include "foundation/console.h"
#include "playback/budgets.h"
#include "playback/fonts.h"
#include "playback/history_store.h"
#include "playback/picture_cache.h"
#include "playback/resolve.h"
#include "raster/angle_steps.h"
#include "raster/composite.h"
#include "raster/mask_draw.h"
#include "raster/paste.h"
#include "raster/rotate.h"

#include <algorithm>
#include <numbers>
#include <cmath>
#include <filesystem>
#include <map>
#include <vector>

namespace cs::playback {
namespace {

using elements::field;
using elements::FieldError;

// A layer placed at (ox, oy) on the frame. A text run draws into pieces of
// layer, each covering the frame pixels of texts that touch one another and
// kept between frames, and a graph into a layer of its box;
// a sector, bar or pointer shows a picture as it is (a cached cut or turn, or
// the bar's own picture) without copying it. A layer remembers the boxes it was
// drawn into: only they are composited, and clearing a layer for reuse touches only them.
// A text piece grows by this much more than asked on each side that grows,
// so that a text a few pixels wider on the next frame fits as it is.
constexpr int kPieceSlackX = 16;
constexpr int kPieceSlackY = 4;

struct Layer {
  raster::Image img;                            // drawn into, transparent where not
  std::shared_ptr<const raster::Image> shown;   // or a picture shown as it is
  std::shared_ptr<const std::vector<raster::RowSpan>> spans;  // and then only on these runs, when given
  int ox = 0;
  int oy = 0;
  std::vector<raster::Box> boxes;  // disjoint, in layer pixels
  bool tight = false;              // boxes hold only visible pixels: no need to look for them
  unsigned pass = 0;               // a text piece: the last pass that used it

  raster::Box extent() const { return raster::Box{ox, oy, ox + img.width, oy + img.height}; }

  const raster::Image& pixels() const { return shown ? *shown : img; }
};

// A picture turned (a pointer) or cut to a slice (a sector): the picture's
// path with the turn's angle, or the slice's start and end, in cache steps.
struct AngleKey {
  std::string path;
  double from;
  double to;
  bool operator==(const AngleKey&) const = default;
};
struct AngleKeyHash {
  std::size_t operator()(const AngleKey& k) const {
    return std::hash<std::string>()(k.path) ^ (std::hash<double>()(k.from) * 131) ^ (std::hash<double>()(k.to) * 8191);
  }
};
// One element as the last pass drew it.
struct ElementMemo {
  Value value;
  std::vector<raster::Box> boxes;   // frame pixels it drew into, disjoint
  bool ends_run = false;    // it ended the text run before it
};

// The visible part of a turned or cut picture, as a layer shows it.
struct Shaped {
  elements::PictureImage source;               // the picture it was made from
  std::shared_ptr<const raster::Image> image;  // the visible box of the result
  raster::Box box;                             // where that box lies in the whole result
  int width = 0, height = 0;                   // the whole result's size
};

std::size_t shaped_cost(const AngleKey& key, const Shaped& shaped) {
  return kLruEntryOverhead + 2 * key.path.size() + sizeof(Shaped) + sizeof(raster::Image) + shaped.image->rgba.size();
}

// A sector's slice of its picture: the runs of visible pixels on each row.
struct Slice {
  elements::PictureImage source;  // the picture it was found on
  std::shared_ptr<const std::vector<raster::RowSpan>> spans;
  raster::Box box;  // the smallest box holding them
};

std::size_t slice_cost(const AngleKey& key, const Slice& slice) {
  return kLruEntryOverhead + 2 * key.path.size() + sizeof(Slice) + sizeof(std::vector<raster::RowSpan>) +
         slice.spans->size() * sizeof(raster::RowSpan);
}

// An element that would take more than its budget; it is skipped with its mode's message.
struct OverBudget : FieldError {
  using FieldError::FieldError;
};

std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
  return out;
}

}  // namespace

// The context holds this file's own types. Compiled inside a batch, the file is
// an included one, and GCC then warns that a named type holds types of the
// anonymous namespace, which is what they are meant to be.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif
struct ElementPassContext : elements::Canvas {
  ElementPassContext(const PassState& s, const PassCacheBytes& bytes)
      : state(s), fonts(bytes.fonts), pictures(bytes.pictures), rotations(bytes.rotations), sectors(bytes.sectors) {}

  PassState state;
  ResolveCaches resolve;
  FontCaches fonts;
  PictureCache pictures;
  LruCache<AngleKey, Shaped, AngleKeyHash> rotations;  // pointer pictures turned, with their own alpha applied
  LruCache<AngleKey, Slice, AngleKeyHash> sectors;     // the visible runs of sector pictures' slices
  std::uint64_t layer_pixels = 0;  // this pass's, against kMaxFrameLayerPixels
  std::uint64_t glyph_pixels = 0;  // this pass's, against kMaxFrameGlyphPixels

  // The text runs' pieces by the element that began the piece. A text run is
  // drawn as one layer would be: a text that reaches into a piece of its run
  // is drawn into that piece, and pieces that come to overlap are joined, so
  // the pieces of a run never overlap and compositing them one by one shows
  // what the one layer would. A piece no pass used in the last pass is let go,
  // so they hold about what the current texts reach.
  std::map<std::size_t, std::unique_ptr<Layer>> text_layers;
  std::vector<Layer*> run_pieces;  // the current run's
  unsigned pass = 0;
  std::vector<std::unique_ptr<Layer>> picture_layers;  // this frame's
  std::vector<Layer*> composite_layers;
  bool text_run_ended = true;
  std::vector<raster::Box> drawn;  // disjoint boxes composited onto the frame by the last pass
  RepeatFilter notices;    // an element failing every frame says so once, then counts

  // What the last pass over a kept frame drew, per element, so that the next
  // one draws only what changed.
  std::vector<ElementMemo> memo;
  const Json* tracked = nullptr;  // the element list memo describes; null: none
  bool unsettled = false;         // an element failed: the next pass draws everything
  std::vector<raster::Box>* element_boxes = nullptr;  // the current element's frame boxes
  unsigned run_breaks = 0;                    // times a picture element ended a text run

  // The graphs' lines: the panel they belong to, whether this pass adds
  // samples (the display loop) or only reads them (the preview), and the
  // place of the element being drawn.
  std::string graph_panel;
  bool graph_record = false;
  std::size_t element_index = 0;

  // Records that box (layer pixels) of layer was drawn into.
  void mark(Layer& layer, raster::Box box) {
    raster::add_disjoint(layer.boxes, box);
    if (element_boxes && !box.empty()) {
      raster::add_disjoint(*element_boxes, raster::intersect(raster::Box{box.x0 + layer.ox, box.y0 + layer.oy, box.x1 + layer.ox,
                                                 box.y1 + layer.oy},
                                             raster::Box{0, 0, raster::kFrameWidth, raster::kFrameHeight}));
    }
  }

  // Throws OverBudget when a layer of w x h would take the frame past its budget.
  void check_layer_pixels(std::uint64_t w, std::uint64_t h) const {
    if (layer_pixels + w * h > kMaxFrameLayerPixels) {
      throw OverBudget("the frame's layers would exceed " + std::to_string(kMaxFrameLayerPixels) + " pixels");
    }
  }
  std::uint64_t layer_pixels_left() const { return kMaxFrameLayerPixels - layer_pixels; }
  void take_layer_pixels(std::uint64_t w, std::uint64_t h) {
    check_layer_pixels(w, h);
    layer_pixels += w * h;
  }

  // A text run begins at the current element. It counts as a whole frame
  // against the budget, whatever its texts cover.
  void begin_text_run() {
    take_layer_pixels(raster::kFrameWidth, raster::kFrameHeight);
    run_pieces.clear();
  }
  // The piece of the current run a text reaching box (frame pixels) is drawn
  // into, covering box: the piece box reaches into, joined with every other
  // piece it then overlaps, or else the current element's own.
  Layer& text_piece(const raster::Box& box) {
    Layer* into = nullptr;
    for (Layer* p : run_pieces) {
      if (!raster::intersect(p->extent(), box).empty()) {
        into = p;
        break;
      }
    }
    if (!into) into = &own_piece(box);
    cover(*into, box, true);
    for (bool joined = true; joined;) {
      joined = false;
      for (Layer* p : run_pieces) {
        if (p != into && !raster::intersect(p->extent(), into->extent()).empty()) {
          join(*into, *p);
          joined = true;
          break;
        }
      }
    }
    return *into;
  }
  // The current element's piece for a text reaching box, emptied, listed for
  // compositing: the one it had, when that lies there (it may have been
  // another panel's), or a new one.
  Layer& own_piece(const raster::Box& box) {
    std::unique_ptr<Layer>& slot = text_layers[element_index];
    if (!slot || raster::intersect(slot->extent(), box).empty()) slot = std::make_unique<Layer>();
    Layer& l = *slot;
    for (const raster::Box& b : l.boxes) raster::clear_region(l.img, b);
    l.boxes.clear();
    l.pass = pass;
    run_pieces.push_back(&l);
    composite_layers.push_back(&l);
    return l;
  }
  // Moves what piece holds into into, and lets piece go. Nothing drawn into
  // into lies where piece lies (the pieces did not overlap until into grew).
  void join(Layer& into, Layer& piece) {
    cover(into, piece.extent(), false);
    const int dx = piece.ox - into.ox, dy = piece.oy - into.oy;
    if (!piece.img.empty()) raster::paste(into.img, piece.img, dx, dy);
    for (const raster::Box& b : piece.boxes) raster::add_disjoint(into.boxes, raster::Box{b.x0 + dx, b.y0 + dy, b.x1 + dx, b.y1 + dy});
    std::erase(run_pieces, &piece);
    std::erase(composite_layers, &piece);
    std::erase_if(text_layers, [&](const auto& entry) { return entry.second.get() == &piece; });
  }
  // Grows a piece to cover box (frame pixels within the frame), keeping what
  // it holds. With slack, a piece that grows takes a little more on the sides
  // that grow, unless that would reach into another piece of the run.
  void cover(Layer& l, const raster::Box& box, bool slack) {
    const raster::Box have = l.extent();
    if (box.empty() || raster::intersect(box, have) == box) return;
    raster::Box want = raster::unite(l.img.empty() ? raster::Box{} : have, box);
    if (slack && !l.img.empty()) {
      raster::Box wider = want;
      if (want.x0 < have.x0) wider.x0 -= kPieceSlackX;
      if (want.x1 > have.x1) wider.x1 += kPieceSlackX;
      if (want.y0 < have.y0) wider.y0 -= kPieceSlackY;
      if (want.y1 > have.y1) wider.y1 += kPieceSlackY;
      wider = raster::intersect(wider, raster::Box{0, 0, raster::kFrameWidth, raster::kFrameHeight});
      const bool clear = std::none_of(run_pieces.begin(), run_pieces.end(), [&](const Layer* p) {
        return p != &l && !raster::intersect(p->extent(), wider).empty() && raster::intersect(p->extent(), want).empty();
      });
      if (clear) want = wider;
    }
    raster::Image grown(want.width(), want.height());
    const int dx = l.ox - want.x0, dy = l.oy - want.y0;
    if (!l.img.empty()) raster::paste(grown, l.img, dx, dy);
    for (raster::Box& b : l.boxes) b = raster::Box{b.x0 + dx, b.y0 + dy, b.x1 + dx, b.y1 + dy};
    l.img = std::move(grown);
    l.ox = want.x0;
    l.oy = want.y0;
  }
  // Lets go of the text pieces this pass did not use.
  void drop_unused_text_layers() {
    std::erase_if(text_layers, [&](const auto& entry) { return entry.second->pass != pass; });
  }

  // A transparent layer of w x h placed at (x, y), listed for compositing.
  Layer& new_picture_layer(int w, int h, int x, int y) {
    take_layer_pixels(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
    picture_layers.push_back(std::make_unique<Layer>());
    Layer& l = *picture_layers.back();
    l.img = raster::Image(w, h);
    l.ox = x;
    l.oy = y;
    composite_layers.push_back(&l);
    return l;
  }

  // A layer showing a shaped picture at (x, y) where its whole result would
  // lie, counted as the whole result against the frame's budget.
  void new_shaped_layer(const Shaped& shaped, int x, int y) {
    take_layer_pixels(static_cast<std::uint64_t>(shaped.width), static_cast<std::uint64_t>(shaped.height));
    if (shaped.box.empty()) return;  // nothing visible
    picture_layers.push_back(std::make_unique<Layer>());
    Layer& l = *picture_layers.back();
    l.shown = shaped.image;
    l.ox = x + shaped.box.x0;
    l.oy = y + shaped.box.y0;
    l.tight = true;
    composite_layers.push_back(&l);
    mark(l, raster::Box{0, 0, shaped.image->width, shaped.image->height});
  }

  std::filesystem::path font_dir() const { return state.paths.data_dir / "fonts"; }

  // Whether each font file this pass looked at is a regular file: asked of the
  // file system once per pass, not once per text.
  std::map<std::string, bool> font_files;
  bool font_file_present(const std::filesystem::path& path) {
    auto [it, fresh] = font_files.try_emplace(path.string(), false);
    if (fresh) {
      std::error_code ec;
      it->second = std::filesystem::is_regular_file(path, ec);
    }
    return it->second;
  }

  // Pictures not stored yet, by name; they stand for files of the picture folder.
  std::map<std::string, std::shared_ptr<const Picture>> pending;

  std::shared_ptr<const Picture> picture_at(const std::filesystem::path& folder, const std::string& pic) {
    if (folder == state.paths.picture_dir) {
      if (auto it = pending.find(pic); it != pending.end()) {
        const raster::Image& img = it->second->image;
        if (static_cast<std::uint64_t>(img.width) * static_cast<std::uint64_t>(img.height) > layer_pixels_left()) {
          throw OverBudget("the picture's " + std::to_string(img.width) + " x " + std::to_string(img.height) +
                           " pixels would exceed the frame's layers");
        }
        return it->second;
      }
    }
    return pictures.get_cached_image(folder, pic, layer_pixels_left());
  }

  // ---- the canvas the element kinds draw on ----

  void say(const std::string& line) override { notices.say(line); }
  void failed(const std::string& message) override {
    unsettled = true;
    notices.say(message);
  }

  void join_text_run() override {
    if (text_run_ended) {
      begin_text_run();
      text_run_ended = false;
    }
  }
  // A picture element ends the current text run: the next text starts a layer.
  void end_text_run() override {
    text_run_ended = true;
    ++run_breaks;
  }
  void check_font_size(double size, const Json& stored) override {
    if (!(size <= kMaxFontSize)) {
      throw OverBudget("font size " + plain_text(stored) + " is larger than " + std::to_string(static_cast<int>(kMaxFontSize)));
    }
  }
  void check_text_length(const std::string& text) override {
    if (const std::size_t chars = utf8_code_points(text).size(); chars > kMaxTextChars) {
      throw OverBudget("the text has " + std::to_string(chars) + " characters, more than " + std::to_string(kMaxTextChars));
    }
  }
  std::optional<std::string> font_file(const std::string& family) override {
    const std::filesystem::path dir = font_dir();
    std::optional<std::filesystem::path> found = fonts.get_font_path(dir, family);
    if (!found) return std::nullopt;
    if (!font_file_present(*found)) {
      notices.say("字体文件 " + family + " 不存在！\n可用字体列表: " + join_names(ttf_names(dir)) +
                  "\n当前字体目录: " + dir.string());
      return std::nullopt;
    }
    return found->string();
  }
  elements::TextExtent measure_text(const std::string& font, const std::string& text, double size) override {
    const TextSize measured = fonts.get_text_dimensions(font, text, size);
    return {measured.width, measured.height};
  }
  bool load_font(const std::string& font, int pixel_size) override {
    try {
      fonts.get_cached_font(font, pixel_size);
      return true;
    } catch (const std::exception& e) {
      notices.say("字体加载失败: " + font + " " + e.what());
      return false;
    }
  }
  void put_text(const std::string& font, int pixel_size, const std::string& text, double tx, double ty,
                const elements::Rgba& colour, bool bold) override {
    // One column left of the frame too: the bold copy moves it into view.
    const std::uint64_t glyphs_left = kMaxFrameGlyphPixels - glyph_pixels;
    auto coverage =
        fonts.render_text(font, pixel_size, text, tx, ty, raster::Box{-1, 0, raster::kFrameWidth, raster::kFrameHeight}, glyphs_left);
    if (coverage->glyph_pixels > glyphs_left) {
      throw OverBudget("the text needs more than " + std::to_string(glyphs_left) + " glyph pixels");
    }
    glyph_pixels += coverage->glyph_pixels;
    const int ox = elements::trunc_int(std::floor(tx)), oy = elements::trunc_int(std::floor(ty));
    const int reach_x0 = ox + coverage->left, reach_y0 = oy + coverage->top;
    const raster::Box reach = raster::intersect(
        raster::Box{reach_x0, reach_y0, reach_x0 + coverage->width + (bold ? 1 : 0), reach_y0 + coverage->height},
        raster::Box{0, 0, raster::kFrameWidth, raster::kFrameHeight});
    if (reach.empty()) return;  // nothing of it on the frame
    Layer& piece = text_piece(reach);
    const int lx = ox - piece.ox, ly = oy - piece.oy;
    raster::Box touched = draw_coverage(piece.img, *coverage, lx, ly, colour.data());
    if (bold) touched = raster::unite(touched, draw_coverage(piece.img, *coverage, lx + 1, ly, colour.data()));
    mark(piece, touched);
  }

  std::filesystem::path folder_of(elements::PictureFolder folder) const {
    return folder == elements::PictureFolder::user ? state.paths.picture_dir : state.paths.resource_dir / "sys_img";
  }
  elements::PictureImage picture(elements::PictureFolder folder, const std::string& name) override {
    std::shared_ptr<const Picture> loaded = picture_at(folder_of(folder), name);
    return elements::PictureImage(loaded, &loaded->image);
  }
  void show_picture(const elements::PictureImage& picture, raster::Box shown, int x, int y) override {
    // The picture itself, shown only within the revealed box.
    take_layer_pixels(static_cast<std::uint64_t>(picture->width), static_cast<std::uint64_t>(picture->height));
    picture_layers.push_back(std::make_unique<Layer>());
    Layer& layer = *picture_layers.back();
    layer.shown = picture;
    layer.ox = x;
    layer.oy = y;
    composite_layers.push_back(&layer);
    mark(layer, shown);
  }
  void show_slice(const elements::PictureImage& picture, elements::PictureFolder folder, const std::string& name,
                  double start, double end, int cx, int cy) override {
    const raster::Image& img = *picture;
    check_layer_pixels(static_cast<std::uint64_t>(img.width), static_cast<std::uint64_t>(img.height));
    const AngleKey key{(folder_of(folder) / name).string(), start, end};
    const Slice* slice = sectors.find(key);
    Slice made;
    if (!slice || slice->source != picture) {
      std::vector<raster::RowSpan> spans = raster::pieslice_spans(img.width, img.height, start, end);
      made.box = raster::trim_spans(img, spans);
      made.source = picture;
      made.spans = std::make_shared<const std::vector<raster::RowSpan>>(std::move(spans));
      sectors.put(key, made, slice_cost(key, made));
      slice = &made;
    }
    // The picture as pasted through the slice's mask onto a transparent
    // layer: its own pixels on the slice's runs, nothing elsewhere.
    take_layer_pixels(static_cast<std::uint64_t>(img.width), static_cast<std::uint64_t>(img.height));
    if (slice->box.empty()) return;
    picture_layers.push_back(std::make_unique<Layer>());
    Layer& layer = *picture_layers.back();
    layer.shown = picture;
    layer.spans = slice->spans;
    layer.ox = cx - img.width / 2;
    layer.oy = cy - img.height / 2;
    layer.tight = true;
    composite_layers.push_back(&layer);
    mark(layer, slice->box);
  }
  void show_turned(const elements::PictureImage& picture, elements::PictureFolder folder, const std::string& name,
                   double angle, int cx, int cy) override {
    const raster::Image& src = *picture;
    const AngleKey key{(folder_of(folder) / name).string(), angle, angle};
    const Shaped* hit = rotations.find(key);
    Shaped made;
    if (!hit || hit->source != picture) {
      const auto [rw, rh] = raster::rotated_size(src.width, src.height, angle);
      check_layer_pixels(static_cast<std::uint64_t>(rw), static_cast<std::uint64_t>(rh));  // before turning it
      // Pasted through its own alpha onto a transparent layer, as it will be.
      raster::Image turned = raster::rotate_bicubic(src, angle);
      raster::apply_own_alpha(turned);
      made = Shaped{picture, nullptr, raster::alpha_bounds(turned), turned.width, turned.height};
      made.image = std::make_shared<const raster::Image>(
          made.box == raster::Box{0, 0, turned.width, turned.height} ? std::move(turned) : raster::crop(turned, made.box));
      rotations.put(key, made, shaped_cost(key, made));
      hit = &made;
    }
    new_shaped_layer(*hit, cx - hit->width / 2, cy - hit->height / 2);
  }

  std::vector<float> history_line(const Json& element) override {
    return state.graph_history.samples(graph_key(graph_panel, element_index, element)).values;
  }
  raster::Image& new_layer(raster::Box box) override {
    Layer& layer = new_picture_layer(box.width(), box.height(), box.x0, box.y0);
    // The whole box, drawn or not: a new sample redraws all of it.
    mark(layer, raster::Box{0, 0, box.width(), box.height()});
    return layer.img;
  }
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

std::unique_ptr<ElementPassContext, void (*)(ElementPassContext*)> make_element_pass_context(
    const PassState& state, const PassCacheBytes& bytes) {
  return {new ElementPassContext(state, bytes), [](ElementPassContext* c) { delete c; }};
}

PassCacheBytes PassCacheBytes::share(std::size_t parts) {
  PassCacheBytes b;
  b.pictures /= parts;
  b.rotations /= parts;
  b.sectors /= parts;
  b.fonts /= parts;
  return b;
}

std::size_t pass_cache_bytes(const ElementPassContext& ctx) {
  return ctx.fonts.bytes() + ctx.pictures.bytes() + ctx.rotations.bytes() + ctx.sectors.bytes();
}

namespace {

void reset_layers(ElementPassContext& ctx) {
  ctx.composite_layers.clear();
  ctx.picture_layers.clear();
  ctx.layer_pixels = 0;
  ctx.glyph_pixels = 0;
  ctx.text_run_ended = true;
  ctx.run_pieces.clear();
}

void draw_element(ElementPassContext& ctx, const Json& el, const Value& value, ElementMemo& memo) {
  memo.value = value;
  memo.boxes.clear();
  ctx.element_boxes = &memo.boxes;
  const unsigned breaks = ctx.run_breaks;
  if (const elements::ElementKind* kind = elements::element_kind(field(el, "mode"))) {
    kind->draw(ctx, el, value);
  } else {
    ctx.notices.say("当前类型是其他");
  }
  memo.ends_run = ctx.run_breaks != breaks;
  ctx.element_boxes = nullptr;
}

// Draws the elements marked in `draw` into layers, in order, and records them
// in ctx.memo. An element left out keeps its record and still ends a text run
// where it did before, so the texts drawn keep their layers. False when the
// deadline cut the pass short.
bool draw_marked(ElementPassContext& ctx, const Json& sensor, const std::vector<Value>& values,
                 const std::vector<char>& draw, const std::optional<std::chrono::steady_clock::time_point>& deadline) {
  reset_layers(ctx);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!draw[i]) {
      if (ctx.memo[i].ends_run) ctx.text_run_ended = true;
      continue;
    }
    if (deadline && std::chrono::steady_clock::now() >= *deadline) {
      ctx.notices.say("绘制超时: 跳过其余 " + std::to_string(sensor.size() - i) + " 个元素");
      return false;
    }
    ctx.element_index = i;
    draw_element(ctx, sensor[i], values[i], ctx.memo[i]);
  }
  return true;
}

// What decides whether a graph is drawn again: its line's stamp, which moves
// exactly when a sample is added. The display loop's pass adds the value when
// the graph's period has passed; the preview's only reads. Null when the
// fields cannot be read (the drawing says why).
Value graph_change_key(ElementPassContext& ctx, const Json& el, std::size_t index, const Value& value,
                       std::chrono::system_clock::time_point clock) {
  try {
    const elements::GraphFields fields = elements::read_graph_fields(el);
    const GraphKey key = graph_key(ctx.graph_panel, index, el);
    if (ctx.graph_record) {
      return ctx.state.graph_history.sample(key, fields.points, fields.period, clock, graph_sample(value));
    }
    return ctx.state.graph_history.samples(key).stamp;
  } catch (const std::exception&) {
    return Value();
  }
}

bool touches(const std::vector<raster::Box>& boxes, const std::vector<raster::Box>& region) {
  for (const raster::Box& b : boxes)
    for (const raster::Box& r : region)
      if (!raster::intersect(b, r).empty()) return true;
  return false;
}

// Composites every listed layer over each box it drew into (pixels outside
// those boxes are transparent and would change nothing), trimmed to its
// visible pixels, or within clip when given. Returns the frame boxes composited onto.
std::vector<raster::Box> composite_layers(ElementPassContext& ctx, raster::Image& frame, const std::vector<raster::Box>* clip) {
  // Within a clip the boxes are composited as they are: transparent pixels
  // change nothing, and a clipped pass needs no tighter bounds.
  std::vector<raster::Box> drawn;
  auto put = [&](const Layer& layer, raster::Box box) {
    const raster::Image& img = layer.pixels();
    const raster::Box visible = clip || layer.tight ? raster::intersect(box, raster::Box{0, 0, img.width, img.height})
                                                    : raster::alpha_bounds(img, box);
    if (!visible.empty()) {
      const int x = layer.ox + visible.x0, y = layer.oy + visible.y0;
      raster::add_disjoint(drawn, layer.spans ? raster::alpha_composite_spans(frame, img, *layer.spans, visible, x, y)
                                              : raster::alpha_composite(frame, img, visible, x, y));
    }
  };
  for (Layer* layer : ctx.composite_layers) {
    for (const raster::Box& box : layer->boxes) {
      if (!clip) {
        put(*layer, box);
        continue;
      }
      for (const raster::Box& c : *clip) {
        put(*layer, raster::intersect(box, raster::Box{c.x0 - layer->ox, c.y0 - layer->oy, c.x1 - layer->ox, c.y1 - layer->oy}));
      }
    }
  }
  return drawn;
}

// The pass shared by a whole drawing and a kept frame's update. With a
// background, frame holds the previous pass's result over it, and only what
// changed is drawn; damage then receives the frame boxes that may differ.
void run_pass(ElementPassContext& ctx, raster::Image& frame, const raster::Image* background, const Json& sensor_in,
              std::chrono::system_clock::time_point clock, bool panel_just_shown,
              const std::optional<std::chrono::steady_clock::time_point>& deadline, std::vector<raster::Box>* damage) {
  static const Json kNoElements = Json::array();
  const Json& sensor = sensor_in.is_null() ? kNoElements : sensor_in;
  const bool kept = background != nullptr && ctx.tracked == &sensor_in && !ctx.unsettled;
  ctx.tracked = nullptr;  // until this pass completes
  ctx.unsettled = false;
  ctx.drawn.clear();
  ctx.font_files.clear();
  ++ctx.pass;
  reset_layers(ctx);
  if (damage) damage->clear();
  if (!sensor.is_array()) throw FieldError("sensor is not a list");
  const FrameClock fc = frame_clock(clock);
  const telemetry::TelemetryTables tables = ctx.state.telemetry.snapshot_tables();

  if (sensor.size() > kMaxElements) {
    ctx.notices.say("元素过多: " + std::to_string(sensor.size()) + " 个，只绘制前 " + std::to_string(kMaxElements) + " 个");
  }
  const std::size_t count = std::min<std::size_t>(sensor.size(), kMaxElements);
  std::vector<Value> values;
  values.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    values.push_back(get_element_value(sensor[i], fc, panel_just_shown, {ctx.state.host_system, ctx.state.remote},
                                       tables, ctx.resolve));
    const elements::ElementKind* kind = elements::element_kind(field(sensor[i], "mode"));
    if (kind && kind->keeps_history) {
      values.back() = graph_change_key(ctx, sensor[i], i, values.back(), clock);
    }
  }

  bool complete = true;
  if (kept && ctx.memo.size() == count) {
    // Elements whose value changed are drawn again; the region is where they
    // were and where they are now. Unchanged elements that reach into it are
    // drawn too (a second time round), so the region comes out whole.
    std::vector<char> draw(count, 0);
    std::vector<raster::Box> region;
    for (std::size_t i = 0; i < count; ++i) {
      if (ctx.memo[i].value == values[i]) continue;
      draw[i] = 1;
      for (const raster::Box& b : ctx.memo[i].boxes) raster::add_disjoint(region, b);
    }
    if (std::find(draw.begin(), draw.end(), 1) == draw.end()) {
      ctx.tracked = &sensor_in;
      return;  // nothing changed
    }
    complete = draw_marked(ctx, sensor, values, draw, deadline);
    if (complete) {
      for (std::size_t i = 0; i < count; ++i)
        if (draw[i]) for (const raster::Box& b : ctx.memo[i].boxes) raster::add_disjoint(region, b);
      bool more = false;
      for (std::size_t i = 0; i < count; ++i) {
        if (!draw[i] && touches(ctx.memo[i].boxes, region)) draw[i] = more = true;
      }
      if (more) complete = draw_marked(ctx, sensor, values, draw, deadline);
    }
    if (complete) {
      for (const raster::Box& b : region) raster::copy_region(frame, *background, b);
      ctx.drawn = composite_layers(ctx, frame, &region);
      if (damage) *damage = std::move(region);
    }
  } else {
    const std::vector<char> all(count, 1);
    ctx.memo.resize(count);
    complete = draw_marked(ctx, sensor, values, all, deadline);
    if (background) frame = *background;
    ctx.drawn = composite_layers(ctx, frame, nullptr);
    if (damage) *damage = {raster::Box{0, 0, raster::kFrameWidth, raster::kFrameHeight}};
  }
  ctx.picture_layers.clear();  // made afresh every pass; kept no longer than needed
  ctx.drop_unused_text_layers();
  if (background && complete && !ctx.unsettled) ctx.tracked = &sensor_in;
}

}  // namespace

void draw_panel_elements(ElementPassContext& ctx, raster::Image& frame, const Json& sensor,
                         std::chrono::system_clock::time_point clock, bool panel_just_shown,
                         std::optional<std::chrono::steady_clock::time_point> deadline) {
  run_pass(ctx, frame, nullptr, sensor, clock, panel_just_shown, deadline, nullptr);
}

void update_panel_frame(ElementPassContext& ctx, raster::Image& frame, const raster::Image& background, const Json& sensor,
                        std::chrono::system_clock::time_point clock, bool panel_just_shown, std::vector<raster::Box>& damage,
                        std::optional<std::chrono::steady_clock::time_point> deadline) {
  run_pass(ctx, frame, &background, sensor, clock, panel_just_shown, deadline, &damage);
}

void forget_panel_frame(ElementPassContext& ctx) { ctx.tracked = nullptr; }

void end_playlist_round(ElementPassContext& ctx) {
  ctx.fonts.end_round();
  ctx.rotations.drop_unused();
  ctx.sectors.drop_unused();
}

void use_graph_history(ElementPassContext& ctx, std::string panel_id, bool record) {
  ctx.graph_panel = std::move(panel_id);
  ctx.graph_record = record;
}

const std::vector<raster::Box>& last_drawn_boxes(const ElementPassContext& ctx) { return ctx.drawn; }

void set_pending_pictures(ElementPassContext& ctx, std::map<std::string, std::shared_ptr<const Picture>> pictures) {
  ctx.pending = std::move(pictures);
}

raster::Box last_drawn_bounds(const ElementPassContext& ctx) {
  raster::Box all;
  for (const raster::Box& b : ctx.drawn) all = raster::unite(all, b);
  return all;
}

}  // namespace cs::playback
