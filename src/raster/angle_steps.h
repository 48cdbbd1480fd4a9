#pragma once
// Angles rounded to steps fine enough that a picture turned by one step moves
// its farthest pixel by less than a pixel: what a cache of turned or cut
// pictures is keyed by. A step divides 45 degrees, so eighth turns (and the
// exact quarter turns) fall on a step.
#include <cstdint>

namespace cs::raster {

struct AngleSteps {
  int per_eighth = 1;  // steps in 45 degrees
};

// The steps for a picture whose farthest pixel lies radius pixels from the
// centre it turns about: a step is at most atan(1 / radius).
AngleSteps angle_steps(double radius);

// The step nearest to degrees (within two turns either way; beyond them the
// angle counts as two turns), and the angle of a step.
std::int64_t angle_step_of(double degrees, AngleSteps steps);
double angle_at_step(std::int64_t step, AngleSteps steps);

}  // namespace cs::raster
