#pragma once
// What an element kind's drawing asks of the pass that draws it: its messages,
// the run of texts, fonts, pictures and layers. The pass keeps the budgets and
// the caches; a kind decides from its fields what to show and where.
#include "elements/graph_drawing.h"
#include "foundation/json.h"
#include "raster/box.h"
#include "raster/image.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cs::elements {

// Where an element's picture file lies: the data directory's img/ (the user's
// and copied built-in pictures), or the resource tree's sys_img/ (the
// built-in panels' bar pictures).
enum class PictureFolder { user, built_in };

struct TextExtent {
  double width = 0;
  double height = 0;
};

// A picture as loaded (RGBA, its own alpha), shared with the pass's cache.
using PictureImage = std::shared_ptr<const raster::Image>;

class Canvas {
 public:
  virtual ~Canvas() = default;

  // Says a line (an element that repeats it every frame says it once, then counts).
  virtual void say(const std::string& line) = 0;
  // Says a line for an element that failed; the next pass draws every element again.
  virtual void failed(const std::string& line) = 0;

  // A text joins the run of texts before it, or begins one; texts of one run
  // are drawn as one layer.
  virtual void join_text_run() = 0;
  // Any other element ends the run: the next text begins a new one.
  virtual void end_text_run() = 0;
  // Refuse a font size or a text over the drawing budgets (they throw).
  virtual void check_font_size(double size, const Json& stored) = 0;
  virtual void check_text_length(const std::string& text) = 0;
  // The font file of a family; nothing when there is none (said why).
  virtual std::optional<std::string> font_file(const std::string& family) = 0;
  virtual TextExtent measure_text(const std::string& font, const std::string& text, double size) = 0;
  // Loads the face at a pixel size; false when it cannot be (said why).
  virtual bool load_font(const std::string& font, int pixel_size) = 0;
  // Draws text into the run, its box's top-left at (x, y); bold adds a copy
  // one pixel to the right.
  virtual void put_text(const std::string& font, int pixel_size, const std::string& text, double x, double y,
                        const Rgba& colour, bool bold) = 0;

  // A picture by file name; throws when it cannot be read or does not fit
  // what is left of the frame's budget.
  virtual PictureImage picture(PictureFolder folder, const std::string& name) = 0;
  // Shows the box `shown` of a picture, the picture's top-left at (x, y).
  virtual void show_picture(const PictureImage& picture, raster::Box shown, int x, int y) = 0;
  // Shows the slice of a picture from angle start to end (degrees clockwise
  // from three o'clock), the picture centred on (cx, cy).
  virtual void show_slice(const PictureImage& picture, PictureFolder folder, const std::string& name, double start,
                          double end, int cx, int cy) = 0;
  // Shows a picture turned clockwise by angle degrees, centred on (cx, cy).
  virtual void show_turned(const PictureImage& picture, PictureFolder folder, const std::string& name, double angle,
                           int cx, int cy) = 0;

  // The samples of the element's line of past values, oldest first.
  virtual std::vector<float> history_line(const Json& element) = 0;
  // A transparent layer covering box (frame pixels), all of it counted as drawn.
  virtual raster::Image& new_layer(raster::Box box) = 0;
};

}  // namespace cs::elements
