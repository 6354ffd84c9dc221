/*
 * Folds a further turn into each instance of a range: a first turn is stored as given, a later one
 * is combined with it into a single angle and pivot.
 */
#include "rides/turn.h"

#include <cmath>

#include "paint/instances.h"

namespace ulra {

void turn_instances(std::vector<double>& instances, int32_t first, int32_t end, double angle,
                    double cx, double cy, const std::array<double, 4>& clip) {
  for (int32_t i = first; i < end; ++i) {
    double* p = instances.data() + static_cast<size_t>(i) * kInstanceSize;
    bool on_clip = true;
    for (int k = 0; k < 4; ++k) {
      double c = clip[static_cast<size_t>(k)];
      if (!(std::fabs(p[16 + k] - c) <= std::max(1.0, std::fabs(c)) * 1e-6)) on_clip = false;
    }
    p[35] = on_clip ? 1 : 0;
    if (p[32] == 0) {
      p[32] = angle;
      p[33] = cx;
      p[34] = cy;
      continue;
    }
    double a1 = p[32], px = p[33], py = p[34];
    double c = std::cos(angle), s = std::sin(angle);
    double v = a1 + angle, cv = std::cos(v), sv = std::sin(v);
    // Both turns together rotate by v about the origin, then shift by (tx, ty); the new pivot is
    // the point this leaves in place.
    double tx = (px - cx) * c - (py - cy) * s - (cv * px - sv * py) + cx;
    double ty = (py - cy) * c + (px - cx) * s - (cv * py + sv * px) + cy;
    double d = 2 - 2 * cv;
    // With v at a full turn or zero no single pivot exists: a quarter turn about (0, 0) reversed
    // about (10, 0) shifts by (10, 10).
    if (std::fabs(d) < 1e-12) {
      p[0] += tx;
      p[1] += ty;
      if (!on_clip) {
        p[16] += tx;
        p[18] += tx;
        p[17] += ty;
        p[19] += ty;
        if (p[53] > 0) p[52] += ty;
        if (p[55] > 0) p[54] += ty;
        if (p[57] > 0) p[56] += tx;
        if (p[59] > 0) p[58] += tx;
      }
      p[32] = p[33] = p[34] = p[35] = 0;
      continue;
    }
    p[32] = v;
    p[33] = (tx * (1 - cv) - ty * sv) / d;
    p[34] = (ty * (1 - cv) + tx * sv) / d;
  }
}

}  // namespace ulra
