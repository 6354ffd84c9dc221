// Node paint effects and the reduced-motion answer.
#include "view/node_fx.h"

#include <cmath>

#include "hostapi/plain_facades.h"
#include "view/node_state.h"

namespace ulra {

// Builds paint effects from optional parts, folds an inner effect into an outer one, and holds the
// reduced-motion answer and a rounding helper. In make, an axis scale beats the common one: scale
// 2 with scale_x 3 gives 3 across and 2 down.
NodeFx NodeFx::make(const Args& a) {
  NodeFx f;
  double scale = a.scale.value_or(1.0);
  f.alpha = a.alpha.value_or(1.0);
  f.dx = a.dx.value_or(0.0);
  f.dy = a.dy.value_or(0.0);
  f.scale_x = a.scale_x.value_or(scale);
  f.scale_y = a.scale_y.value_or(scale);
  f.origin_x = a.origin_x.value_or(0.5);
  f.origin_y = a.origin_y.value_or(0.5);
  f.turn = a.turn.value_or(0.0);
  f.reveal_radius = a.reveal_radius.value_or(0.0);
  f.factor = a.factor.value_or(1.0);
  return f;
}

NodeFx NodeFx::compose(const NodeFx& o, const NodeFx& i) {
  NodeFx f;
  f.alpha = o.alpha * i.alpha;
  f.scale_x = o.scale_x * i.scale_x;
  f.scale_y = o.scale_y * i.scale_y;
  f.factor = o.factor * i.factor;
  f.dx = o.dx + i.dx;
  f.dy = o.dy + i.dy;
  f.turn = o.turn + i.turn;
  // One origin has to serve the combined effect, so the outer one wins only if the outer effect
  // scales or turns.
  bool outer_moves = o.scale_x != 1.0 || o.scale_y != 1.0 || o.turn != 0.0;
  f.origin_x = outer_moves ? o.origin_x : i.origin_x;
  f.origin_y = outer_moves ? o.origin_y : i.origin_y;
  f.reveal_radius = o.reveal_radius > 0 ? o.reveal_radius : i.reveal_radius;
  return f;
}

const NodeFx& identity_fx() {
  static const NodeFx id;
  return id;
}

int32_t& motion_cell() {
  static int32_t cell = -1;
  return cell;
}

bool reveal_reduces_motion() {
  // Read once per process, so later changes to the variable have no effect.
  static const bool from_env = host_env(u"ULRA_REDUCE_MOTION") == u"1";
  if (from_env) return true;
  int32_t cell = motion_cell();
  if (cell == -1) return host_animations_off();
  return cell != 0;
}

double snap_micro(double x) {
  // From this size on doubles have no fraction left to round; infinities, NaN and signed zeros
  // also pass through unchanged.
  if (x == 0 || std::isnan(x) || std::fabs(x) >= 4503599627370496.0) return x;
  double v = x / 0.000001;
  // For 0.0000014, v is about 1.4 and the floor of 1.9 gives 1, so the result is 0.000001.
  double r = std::floor(v + 0.5);
  // Values in [-0.5, 0) give -0, not +0.
  if (r == 0 && v < 0) r = -0.0;
  return r * 0.000001;
}

bool origin_needs_settle(View v) {
  if (node_from_handle(v) == nullptr) return false;
  return under_scope_root(*v.tree, v.slot);
}

}  // namespace ulra
