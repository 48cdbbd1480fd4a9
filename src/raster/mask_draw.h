#pragma once
// Drawing on 8-bit masks.
#include "raster/box.h"
#include "raster/image.h"

#include <cstdint>
#include <vector>

namespace cs::raster {

// Filled pie slice of the ellipse inscribed in the box (0, 0)-(w, h), not
// anti-aliased. Angles in degrees from 3 o'clock, increasing clockwise on the
// screen; the slice runs clockwise from start to end (a span of 360 or more is
// the whole ellipse). An angle is the ellipse's parameter t of the point
// (rx cos t, ry sin t), a true direction only on a square box: on a 200 x 100
// box, 45 degrees points at 26.6 degrees. Pixel (x, y) is the point (x, y).
void fill_pieslice(Mask& mask, double start, double end, std::uint8_t value);

// The pixels fill_pieslice sets on a w x h mask, as runs along the rows, top
// to bottom and left to right; found a few pixels per row, not pixel by pixel.
std::vector<RowSpan> pieslice_spans(int w, int h, double start, double end);

}  // namespace cs::raster
