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
#include "paint/node_paint.h"
#include "paint/shape.h"
#include "window_host/paint_pass.h"
#include "words/text_block.h"

namespace ulra {

struct TextLayout;

// The node's words zoom, by the tree's rule for one node.
double node_words_zoom(const Tree& tree, const Node& node);

// The plain words of a node laid as they are drawn at a width: the shown variant when one
// was picked, cut with an ellipsis when a single line does not fit. Null without words.
std::shared_ptr<const TextLayout> node_words_layout(const Tree& tree, const Node& node,
                                                    double width);

// One highlight of a node's rich words, over the characters [start, end).
struct WordsMark {
  int32_t start{0}, end{0};
  uint32_t fill{0};
  uint32_t underline{0};
  double underline_thickness{0};
  double radius{0};
  bool start_rounded{false}, end_rounded{false};
};

// The picked-text colour of every window; the window-tree words painters use it too.
constexpr uint32_t kPickedTextColour = 0x3B82F64Du;

// Paint values of a node beyond its paint record: its glass pane, skeleton bones, words
// outline, shadow placement, dashed edge, box shape, rich words with their marks, picked
// range and halo, extra boxes, shapes, lines and the look hook. A builder gives them to a
// node with set_record_extras(); node_paint_extras() answers them to the recorder, and a node
// without them is painted from its record alone.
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
  // Rich words: the runs with their styles; they stand for the node's words when set.
  std::shared_ptr<const TextBlock> rich;
  int32_t pressed_run{-1};
  std::pair<int32_t, int32_t> picked_range{0, 0};  // [start, end)
  std::vector<WordsMark> marks;
  double halo_radius{0};
  uint32_t halo_colour{0};
  std::vector<ExtraRect> rects;
  // Kept as one object so an unchanged list keeps its bands without a comparison.
  std::shared_ptr<const std::vector<ShapeEntry>> shapes;
  std::vector<LineEntry> lines;
  // Shifts, scales and fades the words' instances as they are pushed.
  std::function<LookAnswer(const LookQuery&)> look;
  bool optical{false};           // a single unwrapped line sits at its optical middle
  bool overflow_visible{false};  // words wider than the box are not cut to it
  bool draws() const {
    return rich || !rects.empty() || (shapes && !shapes->empty()) || !lines.empty();
  }
};
// The inner form of a node's words halo (the WordsHalo property): a soft glow of the
// radius and colour behind the node's glyphs.
struct WordsHaloRecord {
  double radius{0};
  uint32_t colour{0};
};
// A words halo value for set_words_halo; a radius of 0 or a clear colour draws none.
std::shared_ptr<const void> words_halo_record(double radius, uint32_t colour);
// The halo a node's paint record holds, or none.
const WordsHaloRecord* words_halo_of(const PaintRecord& p);

using NodeRecordExtrasOf = std::function<const NodeRecordExtras*(const Tree&, const Node&)>;
// Answers what the view tree holds for the node (set_record_extras) unless replaced.
NodeRecordExtrasOf& node_paint_extras();

// A colour shown as the bone colour in skeleton mode: a saturated colour, or one that stands
// out from the ground it is laid on; a colour of alpha 0 stays.
uint32_t bone_colour_for(uint32_t colour, uint32_t bone, uint32_t ground);

// Writes the node's ground into a recording whose boxes allow it (`RecordedColours`);
// false, the recording untouched, when it must be recorded again instead.
bool recolour_recording(RecordedPaint& out, const Node& node);
void record_node_paint(RecordedPaint& out, WindowTree& window, const Tree& tree, const Node& node,
                       double width, double height, bool edge_apart);
// A node painted from its paint record alone, as record_node_paint keeps it (RecordedLook):
// the key of its look at the size, and what else the recording read.
struct PlainLook {
  uint64_t key{0};
  bool keyed{true};  // false: `key` not made, a recording is told by its fields alone
  double zoom{1};    // 1 when it shows no words
  double width{0}, height{0};
  bool border_above{false};
};
// None when the node's paint is not read from its record alone.
std::optional<PlainLook> plain_look(const Tree& tree, NodeId id, const Node& node, double width,
                                    double height, bool border_above, bool keyed = true);
// Makes the key of a look found without it.
void key_look(PlainLook& look, const Node& node);
// Whether a recording made of another node stands for this one: it was made from this look.
bool recorded_look_is(const RecordedPaint& r, const Node& node, const PlainLook& look);

// Whether a picture placed many times is put out as one instance a place that the host draws
// from a kept group (when the host keeps groups); for tests: answer this instead (none: ask).
std::optional<bool>& placed_picture_groups_override();
// Lets go, on the host too, the kept groups of placed pictures no recording has held since
// before the last pass; run as a pass starts, once the last frame is drawn.
void let_go_unheld_placed_groups();
// The groups of placed pictures kept now.
size_t placed_groups_kept();

// Pictures flattened for a recording, and the times their bands had to be made anew.
struct PictureShapeStats {
  int32_t flattened{0};
  int32_t rebuilds{0};
};
PictureShapeStats& picture_shape_stats();
// Pictures whose shapes are kept flattened now.
size_t picture_shapes_kept();

// Sets the tree's plain words measure when it has none; answers whether it did.
bool install_words_measure(Tree& tree);

// The rich words measure of layout (rich_measure()), laying them as the recorder does.
void install_rich_measure();

// The recorder into node_recorder(), the measure into the current view tree.
void install_node_painter();

}  // namespace ulra
