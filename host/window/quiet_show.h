#pragma once
// Showing a window without moving the keyboard focus to it.
#include <SDL2/SDL.h>

namespace ulra::os {

// The window's hints already ask a window manager not to focus it; without one SDL hands a
// newly mapped window the focus itself, so the focus it had is given back.
void show_keeping_focus(SDL_Window* w);

}  // namespace ulra::os
