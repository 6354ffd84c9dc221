#pragma once
// Which of the things under a press takes the drag that follows: draggable nodes (with a
// move state), sideways boxes and lists, nested in any order. The candidates are collected at
// the press, top-most first; the first pointer moves offer the motion to each in turn, and the
// first that can be dragged and accepts its direction and length takes it.
#include <cstdint>
#include <vector>

namespace ulra {

struct InputHooks;
struct WindowTree;

// The ids under (x, y) in the last frame's drag-target regions, top-most first; the walk stops
// at an id that takes no drag.
std::vector<int32_t> drag_candidates_at(WindowTree& w, double x, double y);
// A move-state node with an axis, a list, a sideways box.
bool candidate_draggable(WindowTree& w, int32_t id);
// Whether the candidate takes a motion of (dx, dy) from the press: beyond the press slop,
// along its axis, and (a sideways box) able to move that way.
bool candidate_accepts(WindowTree& w, int32_t id, double dx, double dy);
// None of list, move-state node, drag area, sideways box.
bool no_drag_target(WindowTree& w, int32_t id);
// The choice is made at the press: no candidate, or one (unless it waits for a hold under a
// finger), or a first candidate that cannot be dragged.
bool drag_decided_at_press(WindowTree& w, const std::vector<int32_t>& candidates);
// The first candidate that is draggable and accepts (dx, dy); 0 while none does.
int32_t choose_drag_target(WindowTree& w, const std::vector<int32_t>& candidates, double dx,
                           double dy);
// The first move of a sideways box drag, (dx, dy) from the press: the drag starts beyond the
// slop along the box's axis when the box can move that way, without the content jumping by
// the slop. True when it started.
bool start_sideways_drag(WindowTree& w, int32_t id, double dx, double dy);
// A touch drag of box id closes the keyboard of a text field focused elsewhere; a mouse-like
// pointer keeps the focus where it is.
void drop_field_focus_for(WindowTree& w, int32_t id);

// Fills the input hooks that are still empty with the window tree's choice.
void install_drag_choice_hooks(InputHooks& hooks);

}  // namespace ulra
