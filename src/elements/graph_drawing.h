#pragma once
// The graph element: its fields, its scale and its drawing into a layer.
#include "foundation/json.h"
#include "raster/box.h"
#include "raster/image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace cs::elements {

// Most samples one graph keeps.
constexpr std::size_t kMaxGraphPoints = 960;


using Rgba = std::array<std::uint8_t, 4>;

struct GraphFields {
  raster::Box box;                   // frame pixels, never empty
  std::optional<double> min_value;   // empty: taken from the samples
  std::optional<double> max_value;
  std::size_t points = 2;            // samples kept, 2..kMaxGraphPoints
  double period = 0;                 // seconds between samples; 0: every frame
  Rgba line_colour{0, 255, 0, 255};
  double line_width = 2;             // 1..16
  std::optional<Rgba> fill_colour;
  int grid_lines = 0;                // 0..16
  Rgba grid_colour{255, 255, 255, 64};
};

// The fields of a graph element with their defaults; a field that is present
// and cannot be read, an empty box or a scale whose maximum is not above its
// minimum throws FieldError (a missing box field: MissingField).
GraphFields read_graph_fields(const Json& element);

struct GraphScale {
  double low = 0;
  double high = 1;
};
// The scale the samples are drawn on: minValue and maxValue, each taken from
// the samples when empty, with a flat line padded to sit in the middle;
// nullopt when a bound is to come from the samples and none is a number.
std::optional<GraphScale> graph_scale(const std::vector<float>& samples, const GraphFields& fields);

// Draws the grid, the fill and the line of samples (oldest first, NaN a gap)
// into layer, which covers the frame pixels from (ox, oy). The newest sample
// lies on the box's right edge, the samples width / (points - 1) apart; values
// outside the scale are held at the box's edge.
void draw_graph_layer(raster::Image& layer, int ox, int oy, const GraphFields& fields, const std::vector<float>& samples);

}  // namespace cs::elements
