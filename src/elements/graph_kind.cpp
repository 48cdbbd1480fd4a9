// A graph: the line of the value's past samples in its box, with its scale,
// grid and fill (graph_drawing.h draws it).
#include "elements/element_fields.h"
#include "elements/element_kind.h"
#include "elements/graph_drawing.h"

namespace cs::elements {
namespace graph_element {

constexpr FieldSpec kFields[] = {
    {.key = "width", .type = FieldType::whole, .label = "width", .min = 1, .max = raster::kFrameWidth},
    {.key = "height", .type = FieldType::whole, .label = "height", .min = 1, .max = raster::kFrameHeight},
    {.key = "minValue", .type = FieldType::scale, .label = "min_value", .fallback = "\"\"", .hint = "automatic"},
    {.key = "maxValue", .type = FieldType::scale, .label = "max_value", .fallback = "\"\"", .hint = "automatic"},
    {.key = "points", .type = FieldType::scale, .label = "graph_points", .min = 2, .max = raster::kFrameWidth,
     .fallback = "\"\"", .hint = "automatic", .step = 1},
    {.key = "period", .type = FieldType::scale, .label = "graph_period", .min = 0, .fallback = "\"\"",
     .hint = "per_frame"},
    {.key = "lineColor", .type = FieldType::colour_alpha, .label = "line_color", .fallback = "\"#00ff00\"",
     .wide = true},
    {.key = "lineWidth", .type = FieldType::whole, .label = "line_width", .min = 1, .max = 16, .fallback = "2",
     .gap_after = true},
    {.key = "fillColor", .type = FieldType::colour_alpha, .label = "fill_color", .fallback = "\"\"",
     .hint = "fill_under", .keeps_alpha = true, .starts_from = "lineColor", .wide = true},
    {.key = "gridLines", .type = FieldType::whole, .label = "grid_lines", .min = 0, .max = 16, .fallback = "0",
     .gap_after = true},
    {.key = "gridColor", .type = FieldType::colour_alpha, .label = "grid_color", .fallback = "\"#ffffff40\"",
     .keeps_alpha = true, .wide = true},
};

void draw(Canvas& canvas, const Json& el, const Value&) {
  canvas.end_text_run();
  try {
    const GraphFields fields = read_graph_fields(el);
    const raster::Box visible = raster::intersect(fields.box, raster::Box{0, 0, raster::kFrameWidth, raster::kFrameHeight});
    if (visible.empty()) return;
    const std::vector<float> line = canvas.history_line(el);
    draw_graph_layer(canvas.new_layer(visible), visible.x0, visible.y0, fields, line);
  } catch (const std::exception& e) {
    canvas.failed(std::string("曲线绘制失败: ") + e.what());
  }
}

}  // namespace graph_element

extern const ElementKind graph_kind{
    .mode = ElementMode::graph,
    .name = "graph",
    .sketch = "graph",
    .fields = graph_element::kFields,
    .draw = graph_element::draw,
    .keeps_history = true,
};

}  // namespace cs::elements
