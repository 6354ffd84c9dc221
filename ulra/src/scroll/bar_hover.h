#pragma once
// The pointer over the window tree's scroll bars: a mouse-like pointer within 12 px of a bar's
// edge hovers it (the bar fades in and stays); a press on a thumb grabs it, and moving the
// pointer then scrolls the list or box by the motion times the entry's ratio until the
// release. What depends on a bar (its paint, the window's drives) is told when it changes.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace ulra {

struct WindowTree;
struct SidewaysBox;

// What the bar steps ask of the input and view layers; empty hooks answer as noted.
struct BarHooks {
  // The pointer position remembered across frames (empty: none), and the id of the view-tree
  // node at a point (empty: 0).
  std::function<std::optional<std::pair<double, double>>()> remembered_pointer;
  std::function<int32_t(double x, double y)> view_node_at;
};
BarHooks& bar_hooks();

// The id of the bar whose zone holds the point, or 0: the last frame's drag targets are walked
// from the top; lists, sideways boxes and nodes with a move state let the walk go on.
int32_t bar_at(WindowTree& w, double x, double y);
// x < 0: the pointer left the window.
void track_bar_hover(WindowTree& w, double x, double y);
// With the press target of a press; true when it was a thumb and the drag has begun.
bool grab_bar_thumb(WindowTree& w, int32_t target);
// A pointer move to (x, y) from the previous move (from_x, from_y) while a thumb is held.
void drag_bar_thumb(WindowTree& w, double x, double y, double from_x, double from_y);
void release_bar_drag(WindowTree& w);
// Once per frame, after the frame's entries became `scroll_boxes`.
void check_bar_drag(WindowTree& w);
// Publishes the bar's flags and keeps its owner's drive, bumped.
void wake_bar(WindowTree& w, int32_t id);
// Tracked (hovered, dragging) of the bar.
std::pair<bool, bool> read_bar_flags(WindowTree& w, int32_t id);

// After a sideways box moved: bumped, its bar's hold restarted from its latest motion, and
// its drive told.
void sideways_bar_motion(WindowTree& w, SidewaysBox& box);

}  // namespace ulra
