#pragma once
// The full recorder of a view node's own look: shadow, ground, edge, the node's words as
// glyph instances through the text engine and its vector picture as shape bands, cut out of
// the window's arrays into a recording.
// install_node_painter puts it into the paint pass and gives each view tree the words
// measure that lays text the same way, so what is measured is what is drawn.
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "paint/glass.h"
#include "ui/view_host/paint_pass.h"

namespace ulra {

struct TextLayout;

// The plain words of a node laid as they are drawn at a width: the shown variant when one
// was picked, cut with an ellipsis when a single line does not fit. Null without words.
std::shared_ptr<const TextLayout> node_words_layout(const Tree& tree, const Node& node,
                                                    double width);

// Paint values of a node beyond its paint record: its glass pane, skeleton bones, words
// outline, shadow placement, dashed edge and box shape. The tree's owner answers them
// through node_paint_extras(); a node without them is painted from its record alone.
struct NodeRecordExtras {
  std::optional<GlassSpec> glass;
  uint32_t bone_colour{0};  // 0: painted normally
  int32_t bone_kind{0};     // 1: the node is one whole bone
  double outline_width{0};
  uint32_t outline_colour{0};
  double shadow_y{0};
  bool shadow_outside{false};
  bool dashed_edge{false};
  std::optional<std::array<double, 4>> corners;  // top left, then clockwise
  std::array<double, 3> notch{};                 // depth, radius, fillet
};
using NodeRecordExtrasOf = std::function<const NodeRecordExtras*(const Tree&, const Node&)>;
NodeRecordExtrasOf& node_paint_extras();

// A colour shown as the bone colour in skeleton mode: a saturated colour, or one that stands
// out from the ground it is laid on; a colour of alpha 0 stays.
uint32_t bone_colour_for(uint32_t colour, uint32_t bone, uint32_t ground);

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
