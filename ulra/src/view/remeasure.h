#pragma once
// Measuring all text of a tree again (fonts, text caches or the text scale changed): every
// node with words or a measure closure is marked for layout and repaint and sized again.
#include "view/tree.h"

namespace ulra {

// Put off to the after-layout list while a room callback runs.
void remeasure_all(Tree& tree);

}  // namespace ulra
