// The main window's tree table, its bus bridge and the window thread's side of both.
#include "host/a11y/host_access.h"

#include <SDL2/SDL.h>

#include "host/a11y/access_tree.h"
#include "host/a11y/atspi_bus.h"
#include "host/window/config.h"
#include "host/window/shell.h"
#include "hostapi/host_text.h"

namespace ulra::os::a11y {

namespace {

AtspiBridge& bridge() {
  static AtspiBridge* b = [] {
    // Lives as long as the process: the bus thread reads it to the end.
    auto* made = new AtspiBridge(
        host_access_tree(),
        AtspiBridge::Hooks{
            [](std::string text) { shell().post_host_event("a11y", std::move(text)); },
            [] { shell().post_ui_wake(); },
        });
    host_access_tree().set_hooks(AccessTree::Hooks{
        [](std::function<void()> call) { shell().post_on_window_thread(std::move(call)); },
        [made] { return made->listening(); },
        [made](RaisedEvents ev) { made->raise(std::move(ev)); },
    });
    // Without a configured name the application is called what its main window is titled.
    std::string name = app_name("");
    if (name.empty())
      if (SDL_Window* main = shell().slot(0).window)
        if (const char* title = SDL_GetWindowTitle(main)) name = title;
    made->start(name);
    return made;
  }();
  return *b;
}

}  // namespace

AccessTree& host_access_tree() {
  static AccessTree* tree = new AccessTree();
  return *tree;
}

bool host_accessibility_listening() { return bridge().listening() && shell().current_index() == 0; }

void host_set_accessibility_tree(const String& tree) {
  Shell& s = shell();
  if (s.current_index() != 0) return;
  HostWindow& w = s.slot(0);
  WindowPlace place;
  place.scale = w.scale > 0 ? w.scale : 1.0;
  if (w.window) {
    const char* title = SDL_GetWindowTitle(w.window);
    place.title = title ? title : "";
    int x = 0, y = 0;
    SDL_GetWindowPosition(w.window, &x, &y);
    place.x = x;
    place.y = y;
  }
  bridge().set_place(std::move(place));
  host_access_tree().push(host_text::to_utf8(tree));
}

}  // namespace ulra::os::a11y
