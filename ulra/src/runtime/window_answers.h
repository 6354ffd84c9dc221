#pragma once
// The window's answers to its view tree that live with the runtime: the host's text scale and
// whether surfaces are solid instead of glass (host cells), and letting the window's focus go.

namespace ulra {

// Solid surfaces instead of glass: the host cell's value, read tracked.
bool window_flag();
// The host's text scale, 1 = normal, read tracked.
double font_scale();
// Hands the answers to the window host, which gives them to every view tree it makes.
void install_window_answers();

}  // namespace ulra
