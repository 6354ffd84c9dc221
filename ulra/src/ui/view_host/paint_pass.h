#pragma once
// The window paint pass: the current view tree's placed nodes, in pre-order, become paint
// instances. A kept subtree is put out again from its ride, one sliding list row per pass
// goes out as a single reference, and each node's own paint is recorded once and copied in
// while the recording holds; live content (fields, streams, pictures) paints fresh on top.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "paint/blit.h"
#include "ui/app/side_table.h"
#include "ui/app/window_tree.h"
#include "ui/view_host/stream_node.h"
#include "ui/view_ride/retained_rows.h"
#include "ui/view_ride/rides.h"
#include "view/tree.h"

namespace ulra {

// The paint recorded for one view node at its own origin, copied in while it holds.
struct RecordedPaint {
  PaintRecording recording;
  int32_t theme_stamp{0};
  bool theme_bound{false};
  bool scale_bound{false};
  double scale{0};
  double x_phase{0};
  bool border_above{false};
  int32_t border_index{-1};  // from the first recorded instance; -1 none
  bool has_text{false};
  std::vector<double> glyph_deps;
};

// Records a node's own paint (boxes, border, words) at (0, 0). The default draws the node's
// paint values; the full text painter installs itself here.
using NodeRecorder = std::function<RecordedPaint(WindowTree&, const Tree&, const Node&,
                                                 double width, double height, bool border_above)>;
NodeRecorder& node_recorder();
RecordedPaint record_node_plainly(WindowTree& window, const Tree& tree, const Node& node,
                                  double width, double height, bool border_above);

// Live painters of a node, painted fresh every frame (per window).
extern NodeSideTable<std::shared_ptr<StreamShown>> stream_views;
using FieldPainter = std::function<void(WindowTree&, double x, double y, double w, double h,
                                        double scale, double opacity)>;
extern NodeSideTable<FieldPainter> field_painters;
// How a node that shows a picture paints it (or only asks for its size).
extern NodeSideTable<PictureStep> picture_steps;

// Numbers of the last pass, for the benchmark report and the tests.
struct PaintPassStats {
  int32_t nodes_visited{0};
  int32_t nodes_painted{0};
  int32_t recordings_made{0};
  int32_t rides_reused{0};
  int32_t rides_opened{0};
  int32_t rows_reused{0};
  int32_t subtrees_skipped{0};  // lying wholly outside the clip, not walked
  int32_t instances{0};
  int64_t kept_instances{0};
};
PaintPassStats& paint_pass_stats();
int32_t& theme_generation();

void window_paint_pass(WindowTree& window, int32_t root);
// Appends the node's own instances; answers the absolute index of the instance that must
// come after the node's children (its border), or -1.
int32_t paint_view_node(WindowTree& window, Tree& tree, int32_t slot, double x, double y,
                        double opacity, double scale, double offset_x, double offset_y,
                        double turn);
void move_instance(std::vector<double>& instances, int32_t index, double dx, double dy);
std::array<double, 4> clip_rect_for_axes(int32_t axes, double x, double y, double w, double h);

// Takes the deferred instances of one node out of the array for appending after its
// children. The higher index goes first, so taking it never shifts the lower one.
std::vector<TakenInstance> take_deferred(WindowTree& window, int32_t a, int32_t b);

// Installs the paint pass and its per-frame steps into the window host.
void install_paint_pass();

}  // namespace ulra
