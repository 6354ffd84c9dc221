/*
 * While playing, adds the time since the anchor times its rate: position 5000 at rate 2 reads 5600
 * after 300 ms.
 */
#include "rovel/model/playhead.h"

#include "rovel/model/player_state.h"
#include "rovel/model/segments.h"

#include <algorithm>

namespace rovel {

double playhead_ms() {
  const PlayAnchor& a = play_anchor().untracked();
  if (!a.playing) return a.position;  // no clamping while paused
  double p = a.position + (main_view_now() - a.anchor_time) * a.rate;
  return std::max(std::min(p, recorded_span()), 0.0);
}

}  // namespace rovel
