#include "raster/angle_steps.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cs::raster {

AngleSteps angle_steps(double radius) {
  if (!(radius > 1.0)) return {1};
  const double step = std::atan(1.0 / radius) * 180.0 / std::numbers::pi;
  // A picture larger than any frame still gets a step a few million times finer than 45 degrees.
  const double n = std::ceil(45.0 / step);
  return {n > 1e6 ? 1000000 : static_cast<int>(n)};
}

std::int64_t angle_step_of(double degrees, AngleSteps steps) {
  return std::llround(std::clamp(degrees, -720.0, 720.0) * steps.per_eighth / 45.0);
}

double angle_at_step(std::int64_t step, AngleSteps steps) {
  const std::int64_t eighths = step / steps.per_eighth, rest = step % steps.per_eighth;
  return static_cast<double>(eighths) * 45.0 + static_cast<double>(rest) * 45.0 / steps.per_eighth;
}

}  // namespace cs::raster
