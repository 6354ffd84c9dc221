// The Stretch property of a node.
#include "view/stretch.h"

#include <cmath>

namespace ulra {

namespace {

constexpr int32_t kPlacing = 2;

}  // namespace

View set_stretch(View v, Live<std::pair<double, double>> stretch, const Loc& loc) {
  bind_live<std::pair<double, double>>(
      v, static_cast<int32_t>(PropertyKind::Stretch), std::move(stretch), kPlacing,
      [](Node& n, const std::pair<double, double>& s) {
        // A value that is not a number keeps the last good one.
        if (std::isnan(s.first) || std::isnan(s.second)) return;
        n.paint.stretch = s;
      },
      [](const std::pair<double, double>& a, const std::pair<double, double>& b) { return a == b; },
      loc);
  return v;
}

}  // namespace ulra
