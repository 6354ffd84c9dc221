#pragma once
// The pointer and the text selection reach the window's sideways boxes (kept by scrolling on
// the window tree) through these hooks: a press resets a box's drag, a move scrolls it along
// its axis, the release flings it, and a selection drag past its edge scrolls it.
namespace ulra {

struct InputHooks;
struct SelectionSources;

// Fills the sideways hooks of both; hooks already set are kept.
void install_sideways_hooks(InputHooks& hooks, SelectionSources& sources);

}  // namespace ulra
