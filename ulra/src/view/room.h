#pragma once
// The room a by-room node is given during layout, and the heights of nodes measured at its
// width before the frame's layout places them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "signals/signal.h"
#include "view/by_room.h"
#include "view/tree.h"

namespace ulra {

// Heights that differ by less than this are the same height.
inline constexpr double kRoomHeightTolerance = 0.01;

double measure_height_for_width(Tree& tree, int32_t slot, int32_t stop, double width);
double horizontal_margins(const Tree& tree, int32_t slot);
// Runs closure as a nested frame step for the by-room node at slot; answers whether the
// tree changed meanwhile.
bool run_frame_hook(Tree& tree, int32_t slot, const std::function<void()>& closure);
// Runs the pending bindings of the nodes inside the by-room node now.
void run_room_bindings(Tree& tree, int32_t room_slot);

}  // namespace ulra
