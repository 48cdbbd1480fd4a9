#include "elements/graph_drawing.h"

#include "elements/element_fields.h"
#include "raster/composite.h"
#include "raster/line_draw.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cs::elements {
namespace {

// The field when present and not empty ("" or null).
const Json* given(const Json& element, const char* key) {
  auto it = element.find(key);
  if (it == element.end() || it->is_null() || (it->is_string() && it->get_ref<const std::string&>().empty())) {
    return nullptr;
  }
  return &*it;
}

double finite_real(const Json& v, const char* key) {
  const double d = read_real(v);
  if (!std::isfinite(d)) throw FieldError(std::string(key) + " is not a finite number");
  return d;
}

double real_or(const Json& element, const char* key, double fallback) {
  const Json* v = given(element, key);
  return v ? finite_real(*v, key) : fallback;
}

Rgba colour_or(const Json& element, const char* key, const char* fallback) {
  const Json* v = given(element, key);
  return parse_colour(v ? *v : Json(fallback));
}

}  // namespace

GraphFields read_graph_fields(const Json& element) {
  GraphFields f;
  const int x = trunc_int(css_to_actual(field(element, "x")));
  const int y = trunc_int(css_to_actual(field(element, "y")));
  const int w = trunc_int(css_to_actual(field(element, "width")));
  const int h = trunc_int(css_to_actual(field(element, "height")));
  if (w < 1 || h < 1) throw FieldError("the box " + std::to_string(w) + " x " + std::to_string(h) + " is empty");
  f.box = raster::Box{x, y, x + w, y + h};
  if (const Json* v = given(element, "minValue")) f.min_value = finite_real(*v, "minValue");
  if (const Json* v = given(element, "maxValue")) f.max_value = finite_real(*v, "maxValue");
  if (f.min_value && f.max_value && !(*f.max_value > *f.min_value)) {
    throw FieldError("maxValue must be larger than minValue");
  }
  const double points = real_or(element, "points", w);
  f.points = static_cast<std::size_t>(std::clamp(std::trunc(points), 2.0, static_cast<double>(kMaxGraphPoints)));
  f.period = real_or(element, "period", 0);
  if (f.period < 0) throw FieldError("period must not be negative");
  f.line_colour = colour_or(element, "lineColor", "#00ff00");
  f.line_width = std::clamp(real_or(element, "lineWidth", 2), 1.0, 16.0);
  if (const Json* v = given(element, "fillColor")) f.fill_colour = parse_colour(*v);
  f.grid_lines = static_cast<int>(std::clamp(std::trunc(real_or(element, "gridLines", 0)), 0.0, 16.0));
  f.grid_colour = colour_or(element, "gridColor", "#ffffff40");
  return f;
}

std::optional<GraphScale> graph_scale(const std::vector<float>& samples, const GraphFields& fields) {
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (float v : samples) {
    if (std::isnan(v)) continue;
    low = std::min<double>(low, v);
    high = std::max<double>(high, v);
  }
  const bool any = low <= high;
  if ((!fields.min_value || !fields.max_value) && !any) return std::nullopt;
  GraphScale s{fields.min_value.value_or(low), fields.max_value.value_or(high)};
  if (s.high > s.low) return s;
  // A flat line, or samples all beyond the one bound given: a span around it.
  if (fields.min_value) {
    s.high = s.low + std::max(std::fabs(s.low) * 0.2, 2.0);
  } else if (fields.max_value) {
    s.low = s.high - std::max(std::fabs(s.high) * 0.2, 2.0);
  } else {
    const double pad = std::max(std::fabs(s.low) * 0.1, 1.0);
    s = GraphScale{s.low - pad, s.high + pad};
  }
  return s;
}

void draw_graph_layer(raster::Image& layer, int ox, int oy, const GraphFields& f, const std::vector<float>& samples) {
  const double left = f.box.x0 - ox;
  const double top = f.box.y0 - oy;
  const double width = f.box.width();
  const double height = f.box.height();
  const int bottom = f.box.y1 - oy;

  if (f.grid_lines > 0) {
    raster::Mask grid(layer.width, layer.height);
    for (int k = 1; k <= f.grid_lines; ++k) {
      const double y = std::floor(top + height * k / (f.grid_lines + 1)) + 0.5;
      const raster::PointF line[] = {{left + 0.5, y}, {left + width - 0.5, y}};
      raster::stroke_polyline(grid, line, 1, 255);
    }
    raster::blend_colour(layer, grid, f.grid_colour.data());
  }

  const std::optional<GraphScale> scale = graph_scale(samples, f);
  if (!scale || samples.empty()) return;
  // The scale spans the box less half the line's width at either end, so a
  // line at the scale's ends is drawn whole.
  const double inset = std::min(f.line_width / 2, height / 2);
  const double span = height - 2 * inset;
  const std::size_t shown = std::min(samples.size(), f.points);
  const std::size_t first_slot = f.points - shown;
  const double step = width / static_cast<double>(f.points - 1);
  std::vector<raster::PointF> points;
  points.reserve(shown);
  for (std::size_t i = 0; i < shown; ++i) {
    const float v = samples[samples.size() - shown + i];
    const double x = left + step * static_cast<double>(first_slot + i);
    if (std::isnan(v)) {
      points.push_back({x, std::numeric_limits<double>::quiet_NaN()});
      continue;
    }
    const double p = std::clamp((v - scale->low) / (scale->high - scale->low), 0.0, 1.0);
    points.push_back({x, top + inset + (1 - p) * span});
  }

  if (f.fill_colour) {
    raster::Mask fill(layer.width, layer.height);
    raster::fill_under_polyline(fill, points, bottom, 255);
    raster::blend_colour(layer, fill, f.fill_colour->data());
  }
  raster::Mask line(layer.width, layer.height);
  raster::stroke_polyline(line, points, f.line_width, 255);
  raster::blend_colour(layer, line, f.line_colour.data());
}

}  // namespace cs::elements
