#pragma once
// Handing a painted frame to the host: damage, the host's damage list, the cull and the draw,
// in the order the frame output relies on.
#include <cstdint>
#include <span>
#include <vector>

#include "paint/frame_out.h"

namespace ulra {

struct PresentInput {
  const double* instances{nullptr};
  int32_t count{0};
  FrameParams params;
  bool groups_present{false};  // the window's group-reference positions are not empty
  // The listed-repaint flag: set by the frame step when only the listed instances changed;
  // cleared here.
  bool* rides_only{nullptr};
  std::span<const int32_t> ride_indices;         // the moved group references
  std::vector<int32_t>* groups_let_go{nullptr};  // dropped on the host after the draw, emptied
};

// What the frame reports read.
struct PresentReport {
  double damage_ms{0};
  double damage_share{0};  // 1 the whole window, else damaged area over window area
  DamageRects damage;
  DrawnArray drawn;
};

// Once per frame after painting; the forced rectangles are read and emptied.
PresentReport present_frame(FrameOut& out, const PresentInput& in);

// On the first call reads "ULRA_PROBE_DAMAGE" and sets the change report from it.
void probe_frame(FrameOut& out);

}  // namespace ulra
