#pragma once
// The two handles of a touch selection: drawn above everything after the frame's paint, at the
// selection's start and end, in the highlight colour made opaque; each leaves a hit box so a
// finger pressed on it drags that end of the selection. The shape follows the platform: a
// drop hanging below the line on touch-first devices, a bar with a dot elsewhere.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "input/selection.h"
#include "paint/instances.h"

namespace ulra {

struct SelectionHandle {
  double left{0}, top{0}, width{36}, height{0};  // the hit box
  double point_x{0}, point_y{0};                 // the selection edge, the middle of its line
};
// Slot 0 the start, slot 1 the end; either may be empty.
using HandleSlots = std::array<std::optional<SelectionHandle>, 2>;

// This frame's handles (filled by the paint) and the last frame's (read by input), of the
// current window.
HandleSlots& frame_handles();
HandleSlots& last_handles();

// Whether the window's selection shows handles: a touch selection with something picked.
bool selection_has_handles();
// Paints the handles of the selection over `boxes` (this frame's words boxes) into `out`, in
// the selection's highlight colour made opaque.
void paint_selection_handles(InstanceArray& out, const std::vector<SelectionWordsBox>& boxes,
                             int32_t platform_kind, ColourWord highlight);
// After the frame's paint: this frame's handles become the ones input reads.
void keep_handles();
// A finger press on a handle of the last frame starts dragging that end (it becomes the
// focus); false for a mouse-like pointer, without a selection or off the handles.
bool press_on_handle(double x, double y);
bool point_on_handle(double x, double y);

}  // namespace ulra
