#pragma once
// The full recorder of a view node's own look: shadow, ground, edge, the node's words as
// glyph instances through the text engine and its vector picture as shape bands, cut out of
// the window's arrays into a recording.
// install_node_painter puts it into the paint pass and gives each view tree the words
// measure that lays text the same way, so what is measured is what is drawn.
#include <memory>

#include "ui/view_host/paint_pass.h"

namespace ulra {

struct TextLayout;

// The plain words of a node laid as they are drawn at a width: the shown variant when one
// was picked, cut with an ellipsis when a single line does not fit. Null without words.
std::shared_ptr<const TextLayout> node_words_layout(const Tree& tree, const Node& node,
                                                    double width);

RecordedPaint record_node_paint(WindowTree& window, const Tree& tree, const Node& node,
                                double width, double height, bool edge_apart);

// Pictures flattened for a recording, and the times their bands had to be made anew.
struct PictureShapeStats {
  int32_t flattened{0};
  int32_t rebuilds{0};
};
PictureShapeStats& picture_shape_stats();

// Sets the tree's plain words measure when it has none; answers whether it did.
bool install_words_measure(Tree& tree);

// The recorder into node_recorder(), the measure into the current view tree.
void install_node_painter();

}  // namespace ulra
