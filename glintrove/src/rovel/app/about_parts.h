#pragma once
// The consent sheet's and the About section's parts of the main window: the sheet on the
// root, the update display's poll, and what the key commands ask of the sheet.
#include "rovel/commands/key_map.h"
#include "view/tree.h"

namespace rovel {

void consent_surfaces(ShellSurfaces& surfaces);
// One poll step every 400 ms, only while an About section is shown; answers whether the chain
// goes on.
bool update_poll_tick();

}  // namespace rovel
