#pragma once
// Turning a range of instances: the renderer rotates each instance about a pivot, so a turn
// only records the combined angle and pivot per instance; two turns that cancel leave a
// plain shift.
#include <array>
#include <cstdint>
#include <vector>

namespace ulra {

// `clip` is the rectangle the turning node was painted under: an instance clipped exactly
// by it keeps its clip upright.
void turn_instances(std::vector<double>& instances, int32_t first, int32_t end, double angle,
                    double cx, double cy, const std::array<double, 4>& clip);

}  // namespace ulra
