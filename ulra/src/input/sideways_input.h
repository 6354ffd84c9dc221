#pragma once
// The pointer and the text selection reach the window's sideways boxes (kept by scrolling on
// the window tree) through these hooks: a press resets a box's drag, a move scrolls it along
// its axis, the release flings it, and a selection drag past its edge scrolls it.
#include <cstdint>

namespace ulra {

struct InputHooks;
struct WindowTree;
struct SelectionSources;

// Fills the sideways hooks of both; hooks already set are kept.
void install_sideways_hooks(InputHooks& hooks, SelectionSources& sources);

// A wheel step (dx, dy) on the window's box of id: taken when it goes mostly along the box's
// axis and the box can move that way; taking it ends a fling and moves the box by the step.
bool sideways_takes_wheel(WindowTree& w, int32_t id, double dx, double dy);
bool sideways_wheel(WindowTree& w, int32_t id, double dx, double dy);

}  // namespace ulra
