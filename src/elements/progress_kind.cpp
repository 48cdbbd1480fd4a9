// A progress bar: its picture revealed from one side as far as the value's
// part of its range.
#include "elements/dial_fields.h"
#include "elements/element_fields.h"
#include "elements/element_kind.h"
#include "foundation/json_values.h"

#include <algorithm>
#include <cmath>

namespace cs::elements {
namespace progress_element {

constexpr const char* kFailure = "进度绘制失败失败: ";

constexpr Choice kDirections[] = {
    {"1", "left_to_right"}, {"2", "right_to_left"}, {"3", "top_to_bottom"}, {"4", "bottom_to_top"}};

constexpr FieldSpec kFields[] = {
    {.key = "minValue", .type = FieldType::whole, .label = "min_value"},
    {.key = "maxValue", .type = FieldType::whole, .label = "max_value"},
    {.key = "direction", .type = FieldType::choice, .label = "direction", .choices = kDirections, .wide = true},
    {.key = "pic", .type = FieldType::picture, .label = "picture", .wide = true},
};

void draw(Canvas& canvas, const Json& el, const Value& value) {
  try {
    const double min_value = read_real(field(el, "minValue"));
    const double max_value = read_real(field(el, "maxValue"));
    const double v = read_real(value);
    if (!(v > min_value)) return;
    canvas.end_text_run();
    // The built-in panels' bars (elements without an id) show pictures of the resource tree.
    auto id = el.find("id");
    const bool custom = id != el.end() && json_truthy(*id);
    const std::string pic = plain_text(field(el, "pic"));
    const PictureImage picture =
        load_element_picture(canvas, custom ? PictureFolder::user : PictureFolder::built_in, pic, " 错误信息: ");
    if (!picture) return;
    const long long direction = read_int(el.contains("direction") ? el.at("direction") : Json(1));
    if (direction < 1 || direction > 4) {
      canvas.say("方向参数必须为1（左→右）、2（右→左）、3（上→下）、4（下→上）");
      return;
    }
    const double current = std::max(min_value, std::min(v, max_value));
    if (max_value - min_value == 0) {
      canvas.failed(std::string(kFailure) + "float division by zero");
      return;
    }
    const double p = std::clamp((current - min_value) / (max_value - min_value), 0.0, 1.0);
    // The revealed part of the picture, as it is (alpha included); the rest
    // stays transparent. The edge column (row) at c counts too, as in a
    // rectangle drawn with both corners inside it.
    const int w = picture->width, h = picture->height;
    raster::Box shown;
    if (direction <= 2) {
      const int c = std::max(1, static_cast<int>(std::nearbyint(w * p)));
      shown = direction == 1 ? raster::Box{0, 0, c + 1, h} : raster::Box{w - c, 0, w, h};
    } else {
      const int c = std::max(1, static_cast<int>(std::nearbyint(h * p)));
      shown = direction == 3 ? raster::Box{0, 0, w, c + 1} : raster::Box{0, h - c, w, h};
    }
    shown = raster::intersect(shown, raster::Box{0, 0, w, h});
    const int x = trunc_int(css_to_actual(field(el, "x")));
    const int y = trunc_int(css_to_actual(field(el, "y")));
    canvas.show_picture(picture, shown, x, y);
  } catch (const std::exception& e) {
    canvas.failed(kFailure + std::string(e.what()));
  }
}

}  // namespace progress_element

extern const ElementKind progress_kind{
    .mode = ElementMode::progress,
    .name = "progress",
    .sketch = "bar",
    .fields = progress_element::kFields,
    .draw = progress_element::draw,
};

}  // namespace cs::elements
