// A text: the value with its digits and unit, in a font, aligned in its box.
#include "elements/element_fields.h"
#include "elements/element_kind.h"

#include <cmath>

namespace cs::elements {
namespace text_element {

constexpr Choice kWeights[] = {{"\"normal\"", "font_weight_normal"}, {"\"bold\"", "font_weight_bold"}};
constexpr Choice kAlignments[] = {{"\"left\"", "align_left"}, {"\"center\"", "align_center"}, {"\"right\"", "align_right"}};

constexpr FieldSpec kFields[] = {
    {.key = "fontColor", .type = FieldType::colour, .label = "text_color"},
    {.key = "fontSize", .type = FieldType::whole, .label = "font_size", .min = 1, .max = raster::kFrameHeight},
    {.key = "fontFamily", .type = FieldType::font, .label = "font_family", .wide = true},
    {.key = "fontWeight", .type = FieldType::choice, .label = "font_weight", .choices = kWeights},
    {.key = "textAlign", .type = FieldType::choice, .label = "text_align", .choices = kAlignments},
    {.key = "integerDigits", .type = FieldType::whole, .label = "integer_digits", .min = -1, .max = 12},
    {.key = "decimalDigits", .type = FieldType::whole, .label = "decimal_digits", .min = -1, .max = 12},
    {.key = "unit", .type = FieldType::text, .label = "unit", .hint = "unit_placeholder", .gap_after = true},
    {.key = "width", .type = FieldType::whole, .label = "width", .min = 1, .max = raster::kFrameWidth},
    {.key = "height", .type = FieldType::whole, .label = "height", .min = 1, .max = raster::kFrameHeight},
};

void draw(Canvas& canvas, const Json& el, const Value& value) {
  try {
    canvas.join_text_run();
    const double font_size = css_to_actual(field(el, "fontSize"));
    canvas.check_font_size(font_size, field(el, "fontSize"));
    const double width = css_to_actual(field(el, "width"));
    const double height = css_to_actual(field(el, "height"));
    const double x = css_to_actual(field(el, "x"));
    const double y = css_to_actual(field(el, "y"));
    const std::string text = element_text(value, el);
    canvas.check_text_length(text);

    const std::optional<std::string> font = canvas.font_file(plain_text(field(el, "fontFamily")));
    if (!font) return;
    const TextExtent size = canvas.measure_text(*font, text, font_size);

    const Json& align = field(el, "textAlign");
    double tx = x + (width - size.width) / 2;
    if (align == "left") tx = x;
    else if (align == "right") tx = x + width - size.width;
    const double ty = y + (height - size.height) / 2;

    const int pixel_size = trunc_int(font_size);
    if (!canvas.load_font(*font, pixel_size)) return;
    const Rgba colour = parse_colour(field(el, "fontColor"));
    canvas.put_text(*font, pixel_size, text, tx, ty, colour, field(el, "fontWeight") == "bold");
  } catch (const std::exception& e) {
    canvas.failed(std::string("文字绘制失败失败: ") + e.what());
  }
}

}  // namespace text_element

extern const ElementKind text_kind{
    .mode = ElementMode::text,
    .name = "text",
    .sketch = "text",
    .fields = text_element::kFields,
    .draw = text_element::draw,
};

}  // namespace cs::elements
