#pragma once
// The window paint pass: the current view tree's placed nodes, in pre-order, become paint
// instances. A kept subtree is put out again from its ride, one sliding list row per pass
// goes out as a single reference, and each node's own paint is recorded once and copied in
// while the recording holds; live content (fields, streams, pictures) paints fresh on top.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "paint/blit.h"
#include "rides/retained_rows.h"
#include "rides/rides.h"
#include "view/tree.h"
#include "window/side_table.h"
#include "window/window_tree.h"
#include "window_host/paint_pieces.h"
#include "window_host/paint_support.h"
#include "window_host/run_paint.h"
#include "window_host/stream_node.h"

namespace ulra {

// Which of a recording's boxes took the node's ground, so that a change of the ground alone
// is written into them where they lie instead of recording the node again.
struct RecordedColours {
  int8_t fill{-1};          // the box whose fill is the ground; -1 none
  int8_t edge{-1};          // the box whose border is the edge laid over the ground; -1 none
  bool able{false};         // plain boxes alone read the ground
  bool stale{false};        // the ground changed since: written in before the recording is used
  uint32_t ground{0};       // the ground the boxes hold
  uint32_t edge_colour{0};  // the edge colour laid over it
};

// What keeps the host's group of a placed picture while a recording names it.
struct PlacedGroupHold;

// What the recorder read of a node painted from its paint record alone (no extras, live
// content, pictures or lists of its own), so that a node made in the frame that let this one go
// can take the recording over when it reads the same (look_kept says it was kept).
struct RecordedLook {
  std::optional<uint32_t> ground, ground_over, ink;
  String words;
  std::optional<String> words_fitted;
  TextLook words_look;
  int32_t words_centered{0};
  NodeShadow shadow;
  Edge edge;
  double radius{0};
  double zoom{1};
};

// The paint recorded for one view node at its own origin, copied in while it holds.
struct RecordedPaint {
  // What a recolour reads comes first, before the recording's instances and size, so that a
  // recolour of many nodes reads few lines of each.
  RecordedColours colours;
  int32_t theme_stamp{0};
  bool theme_bound{false};
  bool scale_bound{false};
  bool has_text{false};
  // `look` holds what the recording was made from; false: it is never handed over.
  bool look_kept{false};
  int32_t border_index{-1};  // from the first recorded instance; -1 none
  std::vector<double> glyph_deps;
  PaintRecording recording;
  double scale{0};
  double x_phase{0};
  bool border_above{false};
  // The turn pivot from the node's origin, unscaled.
  double pivot_x{0}, pivot_y{0};
  // The recording's glyphs with their quarter-pixel variants, for re-phasing.
  std::vector<GlyphPiece> glyph_pieces;
  // The link runs' areas, put where the node stands by each frame's hit regions.
  KeptLinks links;
  // The hit id of the node's link drawn pressed (0: none); another pressed link paints anew.
  int32_t pressed_link{0};
  // The kept groups its placed pictures name.
  std::vector<std::shared_ptr<PlacedGroupHold>> placed_groups;
  RecordedLook look;
  uint64_t look_key{0};  // of `look`, the size and border_above, while look_kept
  // A number given anew whenever its instances are written: a copy of it left in the window's
  // list by the last frame is known to be of what it holds now.
  uint64_t written{0};
  // Where an outermost pass, the one numbered `put_pass`, copied it into the window's list.
  int32_t put_at{-1};
  int32_t put_pass{0};
};
// The number a recording takes as its instances are written.
inline uint64_t next_recording_write() {
  static uint64_t writes = 0;
  return ++writes;
}
// A recording given up (its node was repainted) keeps its lists' storage for the next one
// recorded in the same frame; the storage left over is let go at the frame's end.
void drop_recording(NodeId id);
// A repainted node's recording: kept, to be recoloured, when the repaint wrote only the
// ground of a recording that allows it; given up otherwise.
void repainted_recording(Tree& tree, NodeId id);
// Asks for what `repainted_recording` and the pass's repaint hook read of a node, some steps
// ahead of a walk over many repainted nodes.
void prefetch_repainted(const Tree& tree, NodeId id);
void forget_spare_recordings();
// A node let go hands its recording to the nodes made in the same frame: one painted without a
// recording takes it when its look is the one recorded. False (nothing moved) when the recording
// cannot be handed over; it is let go at the frame's end when no node took it.
bool hand_over_recording(NodeId gone);
// Empties a recording for a recorder to fill where it lies: every value back to its made one,
// the lists keeping their storage, so that recording a node again makes no new lists.
void clear_recording(RecordedPaint& r);
// The node whose paint is being recorded now (slot -1 outside a recording).
NodeId& node_being_recorded();

// Records a node's own paint (boxes, border, words) at (0, 0). The default draws the node's
// paint values; the full text painter installs itself here.
// It fills `out`, the node's own recording (or one given up), clearing it first.
using NodeRecorder = std::function<void(RecordedPaint& out, WindowTree&, const Tree&, const Node&,
                                        double width, double height, bool border_above)>;
NodeRecorder& node_recorder();
// Whether a node draws content of its own beyond its paint record (rich words, extra boxes,
// shapes, lines); by default, whether it has extras at all; the full recorder refines it.
using NodeExtrasDraw = std::function<bool(const Tree&, const Node&)>;
NodeExtrasDraw& node_extras_draw();
void record_node_plainly(RecordedPaint& out, WindowTree& window, const Tree& tree, const Node& node,
                         double width, double height, bool border_above);

// Live painters of a node, painted fresh every frame (per window).
extern NodeSideTable<std::shared_ptr<StreamShown>> stream_views;
using FieldPainter = std::function<void(WindowTree&, double x, double y, double w, double h,
                                        double scale, double opacity)>;
extern NodeSideTable<FieldPainter> field_painters;
// How a node that shows a picture paints it (or only asks for its size).
extern NodeSideTable<PictureStep> picture_steps;
// The node's words are kept with its live content: it is a text field, a stream view or a
// picture the painter draws afresh every frame.
bool keeps_words(NodeId node);

// What the pass reads of a node beyond its paint record. Each field is written by the part
// that owns the property (placeholders, old views, handovers, stretch, raised content); a
// node without an entry has none of them.
struct NodePaintExtras {
  int32_t clip_axes{0};                        // 0 both, 1 vertical only, 2 horizontal only
  std::optional<std::array<double, 4>> radii;  // top-left, top-right, bottom-right, bottom-left
  uint32_t placeholder{0};
  int32_t placeholder_level{0};  // 1 this node draws it as one box, 2 inside one that does
  bool old_view_host{false};
  bool glass{false};
  double halo_radius{0};
  double paint_extra{0};
  double stretch{0};
  bool raised{false};
  bool starts_stacking_layer{false};
  double own_text_offset{0};
  double clip_past{0};
  // dx, dy, dw, dh with its own radii (none: the node's)
  std::optional<std::array<double, 4>> clip_adjust;
  std::optional<std::array<double, 4>> clip_adjust_radii;
  std::optional<std::pair<double, double>> horizontal_clip;
  std::optional<std::array<double, 4>> handover_clip;  // x, y, w, h
  std::array<double, 4> handover_radii{0, 0, 0, 0};
  // Fades that follow the content: how far it reaches above and below the box.
  std::optional<std::pair<double, double>> content_reach;
  // The enclosing scope whose fades and stretch this node and its subtree stay out of.
  std::optional<NodeId> escape_link;
  // Where live content sits inside the box: left, top, extra width, extra height.
  std::optional<std::array<double, 4>> content_insets;
  std::optional<std::array<double, 4>> content_insets_radii;
  // The press effect: a wash of this colour over the box while the node is pressed; 0 none.
  uint32_t press_overlay{0};
};
extern NodeSideTable<NodePaintExtras> paint_extras;

// Kept paint cannot stand for the node: it lies under a row scrolled by an offset of its own,
// or it reveals at the time.
bool ride_excluded(Tree& tree, NodeId node, double t);
// True when the node, or an ancestor of it below `scope`, names `scope` in its escape link;
// false for a dead node.
bool escapes_scope(const Tree& tree, NodeId node, NodeId scope);
// The live node's paint record turns about an origin of its own, not its box centre.
bool has_turn_origin(const Tree& tree, NodeId node);
// The node's content insets; all zero when it has none.
BoxShift content_insets(const Tree& tree, NodeId node);
// Answers and clears whether the tree placed a node anew since the last paint pass.
bool take_placing_moved(Tree& tree);
// Set by each paint pass when a node's placing changed since the one before; frame pacing
// reads it.
bool& moved_this_frame();

// Recorded paint whose glyphs left their atlas places is dropped once a frame, when the
// atlas re-placed glyphs or the glyph scale changed. `force` starts set.
struct StalePaintSweep {
  bool force{true};
  std::optional<double> scale;
  int32_t atlas{0};
  int32_t sweeps{0};
};
StalePaintSweep& stale_paint_sweep();
void sweep_stale_paint(double glyph_scale);

// Per old view (by its entry number): the clip its host painted under, in the island's own
// coordinates (left, top, right, bottom). Emptied by each pass.
std::map<int32_t, Rect4>& island_clips();

// Paints the children of a record in order through the record painter, skipping those for
// which `skip` answers true (none: every child).
void paint_children_plain(WindowTree& window, int32_t record, double opacity,
                          const std::function<bool(int32_t)>& skip = nullptr);
// Set by the frame start while the frame watch has reads pending: old-view rides wait.
extern bool old_view_invalidation_pending;

struct ThemeReveal {
  int32_t old_record{-1}, new_record{-1};
  double cx{0}, cy{0}, radius{0.5};
};

// Steps of other parts the pass calls; each may stay empty.
struct PaintPassHooks {
  // The pointer-over refresh against the last frame's hit regions.
  std::function<void(WindowTree&)> pointer_over_refresh;
  std::function<std::optional<ThemeReveal>()> theme_reveal;
  std::function<std::vector<NodeId>(Tree&)> take_damage_watched;
  std::function<std::vector<CaptureRequest>(Tree&)> capture_requests;
  // A root child's layer: none when it carries no layer mark, -1 when it has no number.
  std::function<std::optional<int32_t>(int32_t record)> record_layer;
  // Re-maps the vertical coordinates of [first, end) through a stretch.
  std::function<void(WindowTree&, int32_t first, int32_t end, double stretch, double top,
                     double height, double clip_top, double clip_bottom)>
      stretch_instances;
  // Spatial reveals: whether the node reveals at the time (starting at or after it: the
  // second answer), and applying the open reveals to [first, end).
  std::function<std::optional<std::pair<bool, double>>(NodeId, double t)> reveal_at;
  std::function<void(WindowTree&, NodeId, int32_t first, int32_t end)> reveal_paint;
  // The old view's window-tree record painted for its host.
  std::function<void(WindowTree&, NodeId host)> paint_old_view_record;
  // The focus ring of a node: the ring instance's index, or -1.
  std::function<int32_t(WindowTree&, Tree&, NodeId, double x, double y, double w, double h)>
      paint_focus_ring;
  // The bottom sheet's (top, height), when one shows.
  std::function<std::optional<std::pair<double, double>>()> sheet;
  // Records the hit regions of the view nodes after the walk, under the window's layers.
  std::function<void(WindowTree&, Tree&)> record_hit_regions;
};
PaintPassHooks& paint_pass_hooks();

// Window-level lists the pass fills.
struct PaintPassLists {
  std::vector<std::pair<int32_t, int32_t>> raise_ranges;
  std::vector<Rect4> raise_clips;
  std::vector<Rect4> damage_rects;  // read and emptied by the damage step after the frame
  int32_t old_view_mark{0};
  std::vector<std::pair<NodeId, double>> stretch_seen;
};
PaintPassLists& paint_pass_lists();
void lift_raised_ranges(WindowTree& window);
void apply_corner_radii(WindowTree& window, const std::array<double, 4>& radii);
void paint_lower_layers(WindowTree& window, int32_t root, int32_t bound,
                        std::set<int32_t>& painted);

// Numbers of the last pass, for the benchmark report and the tests.
struct PaintPassStats {
  int32_t nodes_visited{0};
  int32_t nodes_painted{0};
  int32_t recordings_made{0};
  int32_t recordings_handed{0};  // taken over from nodes let go, not recorded again
  int32_t rides_reused{0};
  int32_t rides_opened{0};
  int32_t rows_reused{0};
  int32_t subtrees_skipped{0};  // lying wholly outside the clip, not walked
  int32_t nodes_reached{0};     // nodes whose facts and reach the pass brought up to date
  int32_t instances{0};
  int64_t kept_instances{0};
  // Nodes whose copy the last frame left in the window's list stood as it was: neither copied
  // in nor compared again.
  int32_t copies_left{0};
  // Instances a frame of repaints alone rewrote where they lay (the pass did not walk).
  int32_t rewritten_in_place{0};
};
PaintPassStats& paint_pass_stats();
int32_t& theme_generation();

void window_paint_pass(WindowTree& window, int32_t root);
// Whether the last pass's instances still stand while nothing the build or the layout read
// changed: the pass painted no live content, no motion and no window-tree records, read no
// clock, and the tree, theme, scale and glyph atlas are the ones it painted with.
bool last_pass_keepable(const WindowTree& window);
// Whether the paint pass may run again over the last layout: the same tree, theme and scale,
// no structure change or layout since, nothing due by the clock, no old view waiting for its
// builder and nothing of the window tree's own records to build.
bool last_pass_paints_again(const WindowTree& window);
// The view nodes repainted since the last whole pass, when each can have its instances
// rewritten where that pass left them: the pass was quiet, nothing but repaints changed since,
// and each node's paint was copied in plainly (no live content, turn, scale, extras, clips,
// fades or reveals, and it did not lie inside kept paint). An empty list: nothing changed.
std::optional<std::vector<int32_t>> nodes_to_repaint_in_place(const WindowTree& window);
// Paints those nodes again over their own instances in the array; answers the indices
// rewritten, or none when a node's paint no longer fits its place (the whole pass must run).
std::optional<std::vector<int32_t>> repaint_nodes_in_place(WindowTree& window,
                                                           std::span<const int32_t> slots);

// The instances the last pass painted anew or moved, once, when only those can differ from
// the frame before (its other instances are kept parts standing where they lay); none when the
// whole frame must be compared.
std::optional<std::vector<int32_t>> take_pass_listing();
// The same into `into`, whose buffer the pass's listing takes in exchange: a steady frame's
// listing allocates nothing. False when the pass listed nothing.
bool take_pass_listing(std::vector<int32_t>& into);

// Appends the node's own instances; answers the absolute index of the instance that must
// come after the node's children (its border), or -1.
int32_t paint_view_node(WindowTree& window, Tree& tree, int32_t slot, double x, double y,
                        double opacity, double scale, double offset_x, double offset_y, double turn,
                        const BoxShift& insets = BoxShift{});
void move_instance(std::vector<double>& instances, int32_t index, double dx, double dy);
// Whether any radius of the instance's outer clip is above 0; whether its outer clip is the
// clip-stack entry at `start`, number for number.
bool inst_clip_rounded(const std::vector<double>& instances, int32_t index);
bool inst_outer_clip_is_top(const std::vector<double>& instances, int32_t index, size_t start);
std::array<double, 4> clip_rect_for_axes(int32_t axes, double x, double y, double w, double h);

// Takes the deferred instances of one node out of the array for appending after its
// children. The higher index goes first, so taking it never shifts the lower one; they are
// handed back lower first, and the count taken (0 to 2) is returned.
int32_t take_deferred(WindowTree& window, int32_t a, int32_t b, std::array<TakenInstance, 2>& out);

// Installs the paint pass and its per-frame steps into the window host.
void install_paint_pass();

}  // namespace ulra
