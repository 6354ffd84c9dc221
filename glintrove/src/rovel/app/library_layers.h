#pragma once
#include "rovel/commands/key_map.h"

namespace rovel {

// The library page's and the clip preview's answers to the main window's Escape order.
void library_surfaces(ShellSurfaces& surfaces);

}  // namespace rovel
