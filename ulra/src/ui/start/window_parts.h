#pragma once
// What an app installs before it runs: the paint pass of the window host and the routes that
// take the runtime's input entries to the input layer. Installing twice does nothing.
namespace ulra {

void install_window_parts();

}  // namespace ulra
