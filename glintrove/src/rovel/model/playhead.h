#pragma once
// The playhead the commands and handlers read.

#include "rovel/common/app_shell.h"

namespace rovel {

// The playhead as a buffer time, from the play anchor and the main window's clock; an
// untracked read, so commands and handlers can ask without subscribing.
double playhead_ms();

}  // namespace rovel
