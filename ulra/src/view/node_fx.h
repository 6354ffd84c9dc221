#pragma once
// A node paint effect: fades, shifts, scales about an origin, turns and clips to a growing
// circle. Effects attached to one record compose.
#include <cstdint>
#include <optional>

#include "view/tree.h"

namespace ulra {

struct NodeFx {
  double alpha{1.0};
  double dx{0.0}, dy{0.0};
  double scale_x{1.0}, scale_y{1.0};
  double origin_x{0.5}, origin_y{0.5};  // fractions of the node's box
  double turn{0.0};
  double reveal_radius{0.0};  // <= 0: no circular clip
  double factor{1.0};
  bool operator==(const NodeFx&) const = default;

  struct Args {
    std::optional<double> alpha{}, dx{}, dy{}, scale{}, scale_x{}, scale_y{}, origin_x{},
        origin_y{}, turn{}, reveal_radius{}, factor{};
  };
  // Absent values are the identity's; scale_x and scale_y default to scale.
  static NodeFx make(const Args& a);
  static NodeFx compose(const NodeFx& outer, const NodeFx& inner);
};

const NodeFx& identity_fx();

// "ULRA_REDUCE_MOTION" = "1" reduces motion; otherwise the motion cell, and while it holds
// -1 the system's animation setting.
bool reveal_reduces_motion();
int32_t& motion_cell();
// x rounded to millionths, halves up.
double snap_micro(double x);
// Whether a window-origin query has to settle the node's box first.
bool origin_needs_settle(View v);

}  // namespace ulra
