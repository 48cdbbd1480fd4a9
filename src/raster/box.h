#pragma once
#include <algorithm>
#include <vector>

namespace cs::raster {

// A rectangle of pixels, half-open: x0 <= x < x1, y0 <= y < y1.
struct Box {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;

  bool empty() const { return x1 <= x0 || y1 <= y0; }
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  bool operator==(const Box&) const = default;
};

inline Box intersect(const Box& a, const Box& b) {
  Box r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  return r.empty() ? Box{} : r;
}

// The pixels x0 <= x < x1 of row y.
struct RowSpan {
  int y = 0;
  int x0 = 0;
  int x1 = 0;
  bool operator==(const RowSpan&) const = default;
};

// Smallest box holding both; an empty box adds nothing.
inline Box unite(const Box& a, const Box& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Adds b to a list of disjoint boxes, merging it with every box it overlaps.
inline void add_disjoint(std::vector<Box>& boxes, Box b) {
  if (b.empty()) return;
  for (std::size_t i = 0; i < boxes.size();) {
    if (!intersect(boxes[i], b).empty()) {
      b = unite(boxes[i], b);
      boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(i));
      i = 0;  // the grown box may now overlap one already passed
    } else {
      ++i;
    }
  }
  boxes.push_back(b);
}

// round(v / 255) for 0 <= v <= 255 * 255, without a division.
inline unsigned div255(unsigned v) {
  v += 128;
  return (v + (v >> 8)) >> 8;
}

}  // namespace cs::raster
