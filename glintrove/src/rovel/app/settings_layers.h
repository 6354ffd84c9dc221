#pragma once
#include "rovel/commands/key_map.h"

namespace rovel {

// The settings sheet's answers to the main window's "settings" and Escape commands: Escape
// first cancels a pending delete-all question, then closes the sheet.
void settings_surfaces(ShellSurfaces& surfaces);

}  // namespace rovel
