#pragma once
// What an app installs before it runs: the paint pass of the window host and the routes that
// take the runtime's input entries to the input layer. Installing twice does nothing.
namespace ulra {

void install_window_parts();
// The input layer's part: the current window's input hooks and selection sources are filled
// (those already set are kept), and, once, the per-frame steps: the press gesture, the focus
// pass and the selection drag before the tree pass; the layer commit, the focus fix-up, the
// frame's words boxes, the back availability and the focus requests after its paint.
void install_input_parts();

}  // namespace ulra
