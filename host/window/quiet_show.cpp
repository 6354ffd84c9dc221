/*
 * Reads the X input focus before and after mapping the window, and hands it back if the window
 * took it. Off X11 the window is just shown, and focus goes where SDL puts it.
 */
#include "host/window/quiet_show.h"

#include <SDL2/SDL_syswm.h>

namespace ulra::os {

void show_keeping_focus(SDL_Window* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) {
    SDL_ShowWindow(w);
    return;
  }
  Display* d = info.info.x11.display;
  ::Window before = 0, after = 0;
  int revert = 0;
  XGetInputFocus(d, &before, &revert);
  SDL_ShowWindow(w);
  XGetInputFocus(d, &after, &revert);
  if (after == info.info.x11.window && before != after) {
    XSetInputFocus(d, before, revert, CurrentTime);
    XFlush(d);
  }
}

}  // namespace ulra::os
