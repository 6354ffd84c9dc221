#pragma once
// What an app installs before it runs: the paint pass of the window host and the routes that
// take the runtime's input entries to the input layer. Installing twice on the same window
// host hooks does nothing; hooks made anew since (a test's reset) take the parts again.
#include <string>

namespace ulra {

struct WindowTree;

void install_window_parts();
// What stands in the way of shifting a moved list's rows in place for the whole window: the
// name of the first reader that needs a layout, empty when none.
std::string list_move_window_blocker(WindowTree& window);
// The input layer's part: the current window's input hooks and selection sources are filled
// (those already set are kept), and the per-frame steps: once, the press gesture, the focus
// pass and the selection drag before the tree pass; once on each set of window host hooks, the
// layer commit, the focus fix-up, the frame's words boxes, the back availability and the focus
// requests after its paint.
void install_input_parts();

}  // namespace ulra
