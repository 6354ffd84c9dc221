#pragma once
// The wheel over the window tree's own scroll targets: the top-most hit region under the point
// that takes the wheel decides. A sideways box takes it while it can move along the step; a
// node registered as a wheel target stops it there; a list scrolls. A node that only takes
// drags lets the wheel through to what lies below it. The question "would it scroll here"
// changes nothing, so the back-swipe detector can ask it before it decides.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "view/node.h"

namespace ulra {

struct InputHooks;
struct WindowTree;

// The last frame's regions, or, for a layer (the view node hosting part of the window tree),
// the regions of every old view painted for that node, in paint order.
struct WheelRegions {
  const std::vector<int32_t>* ids{nullptr};
  const std::vector<double>* rects{nullptr};
  std::vector<int32_t> own_ids;
  std::vector<double> own_rects;
};
WheelRegions hit_regions_of(const WindowTree& w, std::optional<NodeId> layer);

// Top-most first; left and top edges inclusive. `wheel_target_at` answers the first region
// whose id has no move state, or is a wheel target, a sideways box or a list;
// `hit_rects_reverse` skips sideways boxes and otherwise keeps the same rule. 0 for none.
int32_t wheel_target_at(WindowTree& w, const std::vector<int32_t>& ids,
                        const std::vector<double>& rects, double x, double y);
int32_t hit_rects_reverse(WindowTree& w, const std::vector<int32_t>& ids,
                          const std::vector<double>& rects, double x, double y);
int32_t hit_region_at(WindowTree& w, double x, double y);

// Flags as the host sent them: the wheel kind is flags mod 16, the modifier bits flags div 16
// (16 among them: deltas not scaled by the zoom).
bool wheel_scroll_possible_at(double x, double y, double dx, double dy, int32_t flags,
                              bool from_back_swipe, std::optional<NodeId> layer);
// True when a target used the step (a box or list moved, or a wheel target that reports the
// use asked for it).
bool wheel_scroll_at(double x, double y, double dx, double dy, int32_t flags, bool from_back_swipe,
                     std::optional<NodeId> layer);

// A node that takes the wheel itself; `reports_use`: a step with Ctrl, Meta or unscaled deltas
// over it is told to the host as used.
void set_wheel_target(int32_t id, bool reports_use);
void clear_wheel_target(int32_t id);

// Fills the input's wheel hooks with the two above when they are empty.
void install_wheel_scroll(InputHooks& hooks);

}  // namespace ulra
