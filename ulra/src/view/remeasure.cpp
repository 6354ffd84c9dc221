/*
 * Marks each live node that has words or a measure closure for layout and repaint, sizes its text
 * again, then bumps the tree's remeasure version once.
 */
#include "view/remeasure.h"

#include "view/tree_hooks.h"

namespace ulra {

void remeasure_all(Tree& tree) {
  if (tree.by_room_slot != -1) {
    tree.defer([t = &tree] { remeasure_all(*t); });
    return;
  }
  for (int32_t slot = 0; slot < tree.size(); ++slot) {
    const Node& n = tree.node(slot);
    if (!n.alive || (n.paint.words.empty() && !n.layout.measure)) continue;
    tree.mark_layout(slot);
    tree.mark_repaint(slot);
    tree.text_sizing(slot);
  }
  bump_remeasure_version(tree);
}

}  // namespace ulra
