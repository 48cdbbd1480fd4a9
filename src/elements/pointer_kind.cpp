// A pointer: its picture turned about its pivot by the value's part of the
// angle range.
#include "elements/dial_fields.h"
#include "elements/element_fields.h"
#include "elements/element_kind.h"
#include "raster/angle_steps.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cs::elements {
namespace pointer_element {

constexpr const char* kFailure = "指针绘制失败失败: ";

constexpr Choice kDirections[] = {{"1", "clockwise"}, {"2", "counter_clockwise"}};

constexpr FieldSpec kFields[] = {
    {.key = "minAngle", .type = FieldType::whole, .label = "start_angle"},
    {.key = "maxAngle", .type = FieldType::whole, .label = "end_angle"},
    {.key = "minValue", .type = FieldType::whole, .label = "min_value"},
    {.key = "maxValue", .type = FieldType::whole, .label = "max_value"},
    {.key = "direction", .type = FieldType::choice, .label = "direction", .choices = kDirections, .wide = true},
    {.key = "xz_x", .type = FieldType::whole, .label = "pivot_x"},
    {.key = "xz_y", .type = FieldType::whole, .label = "pivot_y"},
    {.key = "pic", .type = FieldType::picture, .label = "picture", .wide = true},
};

void draw(Canvas& canvas, const Json& el, const Value& value) {
  canvas.end_text_run();
  try {
    for (const char* key : {"x", "y"}) {
      if (!el.contains(key)) {
        canvas.say(std::string("缺少必要参数: '") + key + "'");
        return;
      }
    }
    static const Json zero = 0, full_turn = 360, hundred = 100;
    const Centre centre = read_centre(el);
    const int xz_x = trunc_int(css_to_actual(field_or(el, "xz_x", zero)));
    const int xz_y = trunc_int(css_to_actual(field_or(el, "xz_y", zero)));
    const std::optional<Turn> turn = read_turn(canvas, el, "direction参数必须为1（顺时针）或2（逆时针）");
    if (!turn) return;
    double min_angle = read_real(field_or(el, "minAngle", zero));
    double max_angle = read_real(field_or(el, "maxAngle", full_turn));
    const std::optional<NamedPicture> picture = read_dial_picture(canvas, el, "\n错误: ");
    if (!picture) return;
    const double min_value = read_real(field_or(el, "minValue", zero));
    const double max_value = read_real(field_or(el, "maxValue", hundred));
    const double current = std::max(min_value, std::min(read_real(value), max_value));
    const double p = max_value - min_value == 0 ? 0.0 : (current - min_value) / (max_value - min_value);
    if (*turn == Turn::counter_clockwise) {
      min_angle = -min_angle;
      max_angle = -max_angle;
    }
    const double angle = min_angle + p * (max_angle - min_angle);
    if (!std::isfinite(angle)) {
      canvas.failed(std::string(kFailure) + "the angle is not a finite number");
      return;
    }
    const double rad = angle * std::numbers::pi / 180.0;
    const double ox = xz_x * std::cos(rad) - xz_y * std::sin(rad);
    const double oy = xz_x * std::sin(rad) + xz_y * std::cos(rad);

    // The picture is turned by the angle in cache steps: its corners, the
    // pixels farthest from its centre, move less than a pixel in a step.
    double turned = std::fmod(angle, 360.0);
    if (turned < 0) turned += 360.0;
    const raster::Image& image = *picture->image;
    const raster::AngleSteps steps = raster::angle_steps(std::hypot(image.width, image.height) / 2.0);
    const double stepped = raster::angle_at_step(raster::angle_step_of(turned, steps), steps);
    canvas.show_turned(picture->image, PictureFolder::user, picture->name, stepped, centre.x + trunc_int(ox),
                       centre.y + trunc_int(oy));
  } catch (const std::exception& e) {
    canvas.failed(kFailure + std::string(e.what()));
  }
}

}  // namespace pointer_element

extern const ElementKind pointer_kind{
    .mode = ElementMode::pointer,
    .name = "pointer",
    .sketch = "turn",
    .fields = pointer_element::kFields,
    .draw = pointer_element::draw,
    .built_in_picture = true,
};

}  // namespace cs::elements
