/*
 * Connects the settings sheet to the window and to the shell's key commands, which reach it
 * through the hooks filled in here.
 */
#include "rovel/app/settings_layers.h"

#include "rovel/app/main_parts.h"
#include "rovel/model/settings_state.h"
#include "rovel/store/settings.h"
#include "rovel/views/settings_view.h"

namespace rovel {

void settings_sheet(ulra::View root) { open_settings_sheet(root); }

void settings_surfaces(ShellSurfaces& surfaces) {
  surfaces.settings_open = [] { return settings_sheet_open().untracked(); };
  surfaces.settings_subpage = [] { return delete_all_state().untracked() == 1 ? 1 : 0; };
  // A pending delete-all question counts as subpage 1; page 0 drops it and leaves other states
  // alone.
  surfaces.set_settings_subpage = [](std::int32_t page) {
    if (page == 0 && delete_all_state().untracked() == 1) delete_all_state().set(0);
  };
  surfaces.toggle_settings = [] { toggle_settings(); };
  surfaces.load_settings = [] { load_settings(); };
}

}  // namespace rovel
