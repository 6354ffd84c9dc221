#include <SDL2/SDL.h>

#include "host/shell/linux_host.h"
#include "host/window/shell.h"
#include "native/window/window_glue.h"
#include "rovel/shell/main_parts.h"
#include "rovel/shell/start.h"
#include "ui/start/window_parts.h"

int main() {
  ulra::os::LinuxHost::install();
  ulra::install_window_parts();
  ulra::os::Shell& shell = ulra::os::shell();
  shell.watch_window_messages(rovel::native::kWindowMessageAtom, rovel::recorder_message);
  rovel::main_window_mapped_reader() = [&shell] {
    SDL_Window* w = shell.slot(0).window;
    return w != nullptr && (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN) != 0;
  };
  return rovel::run_viewer();
}
