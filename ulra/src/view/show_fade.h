#pragma once
// Progress of a node's own box transition, and the fade of a child shown or hidden along a
// row: it is not clipped to its moving box, becomes visible over the second half of its
// growth and scales with it about its top centre; hidden, the same in reverse.
#include <functional>

#include "view/tree.h"

namespace ulra {

// 0 at or below 0, 1 at or above 1, else 1 - (1 - x)^2; NaN stays NaN.
double ease_out_quad(double x);
// The clock predicate of a span that ends at end.
inline std::function<bool(double)> until_end(double end) {
  return [end](double t) { return t < end; };
}

// How far the node's box transition has come, 0 to 1: by its extent when it moves, by time
// when it does not; 1 for a gone node or one with no transition running, 0 while the
// transition does not know its end or its target yet.
double box_progress(View view, double start);
// The presence of a child whose box grows from nothing (or closes to nothing): its extent
// over the full extent while that is known, else box_progress, reversed when leaving.
double presence_progress(View view, bool leaving, double start);

// Tracked read of the signal raised when the node's box transition begins and ends, when
// it has one: a bound value that follows a transition looks again at both.
void read_transition_version(View view);

// Binds the child's Alpha and Scale to its presence while its box transition runs.
void fade_along_row(View view, bool leaving);

}  // namespace ulra
