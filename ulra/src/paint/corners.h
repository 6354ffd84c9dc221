#pragma once
// Rounded and smoothed corner geometry shared by clipping, hit tests and layout checks.
// Distances are signed: negative inside, 0 on the curve, positive outside.
#include <array>
#include <optional>
#include <vector>

namespace ulra {

using Corners4 = std::array<double, 4>;  // top left, top right, bottom right, bottom left

double corner_smoothness(double r, double room);
double capsule_room(double ha, double r);
double capsule_ease(double u, double k);
double capsule_tail(double along, double across, double ha, double hc, double r);
double smooth_corner_distance(double px, double py, double hx, double hy, double r, double s,
                              double band);
double smooth_corner_sd(double px, double py, double hx, double hy, double r, double s,
                        double band);
double clip_corner_distance(double kx, double ky, double ix, double iy, double r, double s,
                            double hx, double hy, double px, double py, double band);
double rounded_rect_distance(double px, double py, double left, double top, double right,
                             double bottom, const Corners4& radii, const Corners4& smoothing,
                             double band);
// x to the power y for x > 0, the same on every machine.
double smooth_pow(double x, double y);

using Polyline = std::vector<double>;  // x, y, x, y, ...
std::vector<Polyline> dash_rounded_rect(double w, double h, double radius, double unit);

struct Point2 {
  double x{0};
  double y{0};
};
Point2 arc_point(double r, double cx, double cy, double start, double t);

struct FitBounds {
  double min_a{0};
  double max_a{0};
  double min_b{0};
  double max_b{0};
};
bool fits_bounds(const std::optional<FitBounds>& bounds, double a, double b, double c);
double positive_gap(double a, double b);
double min_less_half(double a, double b, double c);

}  // namespace ulra
