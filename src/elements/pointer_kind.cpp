// A pointer: its picture turned about its pivot by the value's part of the
// angle range.
#include "elements/element_fields.h"
#include "elements/element_kind.h"
#include "raster/angle_steps.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cs::elements {
namespace pointer_element {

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

const Json& field_or(const Json& el, const char* key, const Json& fallback) {
  auto it = el.find(key);
  return it == el.end() ? fallback : *it;
}

void draw(Canvas& canvas, const Json& el, const Value& value) {
  canvas.end_text_run();
  try {
    for (const char* key : {"x", "y"}) {
      if (!el.contains(key)) {
        canvas.say(std::string("缺少必要参数: '") + key + "'");
        return;
      }
    }
    static const Json zero = 0, one = 1, full_turn = 360, hundred = 100;
    const int x = trunc_int(css_to_actual(el.at("x")));
    const int y = trunc_int(css_to_actual(el.at("y")));
    const int xz_x = trunc_int(css_to_actual(field_or(el, "xz_x", zero)));
    const int xz_y = trunc_int(css_to_actual(field_or(el, "xz_y", zero)));
    const long long direction = read_int(field_or(el, "direction", one));
    if (direction != 1 && direction != 2) {
      canvas.say("direction参数必须为1（顺时针）或2（逆时针）");
      return;
    }
    double min_angle = read_real(field_or(el, "minAngle", zero));
    double max_angle = read_real(field_or(el, "maxAngle", full_turn));
    const std::string pic = plain_text(field(el, "pic"));
    if (pic.empty()) {
      canvas.say("pic图片为空");
      return;
    }
    PictureImage picture;
    try {
      picture = canvas.picture(PictureFolder::user, pic);
    } catch (const std::exception& e) {
      canvas.failed("图片加载失败: " + pic + "\n错误: " + e.what());
      return;
    }
    const double min_value = read_real(field_or(el, "minValue", zero));
    const double max_value = read_real(field_or(el, "maxValue", hundred));
    const double current = std::max(min_value, std::min(read_real(value), max_value));
    const double p = max_value - min_value == 0 ? 0.0 : (current - min_value) / (max_value - min_value);
    if (direction == 2) {
      min_angle = -min_angle;
      max_angle = -max_angle;
    }
    const double angle = min_angle + p * (max_angle - min_angle);
    if (!std::isfinite(angle)) throw FieldError("the angle is not a finite number");
    const double rad = angle * std::numbers::pi / 180.0;
    const double ox = xz_x * std::cos(rad) - xz_y * std::sin(rad);
    const double oy = xz_x * std::sin(rad) + xz_y * std::cos(rad);

    // The picture is turned by the angle in cache steps: its corners, the
    // pixels farthest from its centre, move less than a pixel in a step.
    double turn = std::fmod(angle, 360.0);
    if (turn < 0) turn += 360.0;
    const raster::AngleSteps steps = raster::angle_steps(std::hypot(picture->width, picture->height) / 2.0);
    const double stepped = raster::angle_at_step(raster::angle_step_of(turn, steps), steps);
    canvas.show_turned(picture, PictureFolder::user, pic, stepped, x + trunc_int(ox), y + trunc_int(oy));
  } catch (const std::exception& e) {
    canvas.failed(std::string("指针绘制失败失败: ") + e.what());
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
