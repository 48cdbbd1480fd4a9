// A fan sector: the slice of its picture from the start angle, as wide as the
// value's part of its range, turning either way.
#include "elements/dial_fields.h"
#include "elements/element_fields.h"
#include "elements/element_kind.h"
#include "raster/angle_steps.h"

#include <algorithm>
#include <cmath>

namespace cs::elements {
namespace fan_element {

constexpr Choice kDirections[] = {{"1", "clockwise"}, {"2", "counter_clockwise"}};

constexpr FieldSpec kFields[] = {
    {.key = "minAngle", .type = FieldType::whole, .label = "start_angle"},
    {.key = "maxAngle", .type = FieldType::whole, .label = "end_angle"},
    {.key = "minValue", .type = FieldType::whole, .label = "min_value"},
    {.key = "maxValue", .type = FieldType::whole, .label = "max_value"},
    {.key = "direction", .type = FieldType::choice, .label = "direction", .choices = kDirections, .wide = true},
    {.key = "pic", .type = FieldType::picture, .label = "picture", .wide = true},
};

void draw(Canvas& canvas, const Json& el, const Value& value) {
  try {
    const double min_angle = read_real(field(el, "minAngle"));
    const double max_angle = read_real(field(el, "maxAngle"));
    const double min_value = read_real(field(el, "minValue"));
    const double max_value = read_real(field(el, "maxValue"));
    const double v = read_real(value);
    if (!(v > min_value)) return;
    canvas.end_text_run();
    const std::optional<Turn> turn = read_turn(canvas, el, "方向参数必须为1（顺时针）或2（逆时针）");
    if (!turn) return;
    const Centre centre = read_centre(el);
    const std::optional<NamedPicture> picture = read_dial_picture(canvas, el, " 错误信息: ");
    if (!picture) return;
    const double p = v < max_value ? (v - min_value) / (max_value - min_value) : 1.0;
    const double span = (max_angle - min_angle) * p;
    double start = min_angle - 90, end = min_angle + span - 90;
    if (*turn == Turn::counter_clockwise) {
      start = 360 - min_angle - span - 90;
      end = 360 - min_angle - 90;
    }
    if (std::isnan(start) || std::isnan(end)) return;  // no slice to show
    // The moving edge in cache steps: at the rim a step moves less than a pixel.
    if (std::fabs(span) < 360.0) {
      const raster::Image& image = *picture->image;
      const raster::AngleSteps steps = raster::angle_steps(std::max(image.width, image.height) / 2.0);
      if (const std::int64_t step = raster::angle_step_of(span, steps); step != 0) {
        const double stepped = raster::angle_at_step(step, steps);
        if (*turn == Turn::clockwise) end = start + stepped;
        else start = end - stepped;
      }
    }
    canvas.show_slice(picture->image, PictureFolder::user, picture->name, start, end, centre.x, centre.y);
  } catch (const std::exception& e) {
    canvas.failed(std::string("扇形绘制失败失败: ") + e.what());
  }
}

}  // namespace fan_element

extern const ElementKind fan_kind{
    .mode = ElementMode::fan,
    .name = "fan",
    .sketch = "sector",
    .fields = fan_element::kFields,
    .draw = fan_element::draw,
    .built_in_picture = true,
};

}  // namespace cs::elements
