// The library's two layers of the main window and what the main window's Escape asks of them.
#include "rovel/app/library_layers.h"

#include "input/key_routing.h"
#include "rovel/app/main_parts.h"
#include "rovel/commands/key_map.h"
#include "rovel/model/library_data.h"
#include "rovel/views/library_view.h"
#include "runtime/input.h"

namespace rovel {

// The clip preview lies over the library page, so it is mounted after it (by library_sheet).
void clip_preview_layer(ulra::View) {}

void library_list_layer(ulra::View root) {
  preview_fullscreen() = {[] { return fullscreen_on().get(); },
                          [](bool on) { set_fullscreen(on); }};
  library_page(root);
  // Until the title bar carries the library button, the developer start opens the page.
  if (env_get("ROVEL_DEV_LIBRARY") == u"1")
    (void)root.at(root.tree_now() + 50, [] { open_library_command(); });
}

void library_sheet(ulra::View root) {
  clip_preview_page(root);
  // While a clip is open its page takes the main key map's commands ahead of the window.
  static const std::vector<KeyBinding> map = main_key_map();
  std::function<bool(std::int32_t, std::int32_t)> window_keys = ulra::app_key_hook();
  ulra::app_key_hook() = [window_keys](std::int32_t code, std::int32_t mods) {
    if (ulra::focused_control_takes_key(code, mods)) return false;
    for (const String& name : commands_for_key(map, code, mods))
      if (preview_key_command(name)) return true;
    return window_keys && window_keys(code, mods);
  };
}

void library_surfaces(ShellSurfaces& s) {
  s.library_preview_open = [] { return !library_clip_path().untracked().empty(); };
  s.release_library_player = [] { release_library_player(); };
  s.library_open = [] { return library_open().untracked(); };
  s.library_marked = [] { return !pending_delete().untracked().empty(); };
  s.clear_library_mark = [] { pending_delete().set(String{}); };
  s.close_library = [] { library_open().set(false); };
}

}  // namespace rovel
