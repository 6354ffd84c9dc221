#pragma once
// The node record of a view tree: one flat record per slot, made once and reused.
// Identity is {slot, generation}; a handle names one life of a slot.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "layout/properties.h"
#include "signals/computed.h"
#include "signals/signal.h"
#include "signals/watch.h"
#include "view/layout_node.h"
#include "view/velocity.h"

namespace ulra {

using String = std::u16string;

struct NodeExtra;

struct NodeId {
  int32_t slot{-1};
  int32_t generation{-1};
  bool operator==(const NodeId&) const = default;
};

// Where a node scales about: fractions of its box (kinds 0 and 1), or its content
// (2: the content's centre, 3: the edge where its text starts).
struct ScaleOrigin {
  int32_t kind{0};
  double fx{0.5}, fy{0.5};
  // Same kind and numbers; a NaN is never equal.
  bool operator==(const ScaleOrigin&) const = default;
};

// An offset box: {dx, dy, dw, dh} from a laid box.
struct GroundBox {
  double dx{0}, dy{0}, dw{0}, dh{0};
  bool operator==(const GroundBox&) const = default;
  bool is_zero() const { return dx == 0 && dy == 0 && dw == 0 && dh == 0; }
};

struct Point {
  double x{0}, y{0};
};

struct Rect {
  double x{0}, y{0}, width{0}, height{0};
  bool operator==(const Rect&) const = default;
};

// The bounds of a node's visible content in its own coordinates; min > max = nothing.
struct WordsBox {
  double min_x{1e30}, min_y{1e30}, max_x{-1e30}, max_y{-1e30};
  bool empty() const { return min_x > max_x; }
};

struct Edge {
  double width{0};
  uint32_t colour{0};
  bool operator==(const Edge&) const = default;
};

struct NodeShadow {
  double size{0};
  uint32_t colour{0};
  bool operator==(const NodeShadow&) const = default;
};

// How a node's words are drawn. A look that wraps is exempt from the automatic shrink of
// text in a row; the words setter can copy a look with wrapping off. Equal when every number
// is equal (a NaN makes two looks unequal).
struct TextLook {
  double size{15};
  double weight{400};
  double line_height{22};
  int32_t wraps{1};
  int32_t spacing_kind{0};  // letter spacing: 0 ems, 1 px, 2 px zoomed with the text
  double spacing{0};
  int32_t max_lines{-1};
  int32_t tabular{0};
  bool operator==(const TextLook&) const = default;
};

struct Ring {
  double size{0};
  std::optional<uint32_t> colour;
};

// The paint values that copy as plain bytes: made anew at a release in one block copy.
struct PaintPlain {
  std::optional<uint32_t> ground;
  std::optional<uint32_t> ground_over;
  std::optional<uint32_t> ink;
  TextLook words_look;
  // Stored by the words setter's second option; never cleared there.
  int32_t words_option_b{0};
  std::optional<uint32_t> tint;
  Edge edge;
  double radius{0};
  double alpha{1.0};
  double offset_x{0}, offset_y{0};
  double offset_fraction_x{0}, offset_fraction_y{0};
  double scale{1.0};
  ScaleOrigin scale_origin;
  // The most points an edge may move when scaled (0: no limit), and the largest |scale - 1|
  // since the scale was last bound.
  double scale_limit{0};
  double largest_departure{0};
  // The ground is drawn displaced by (dx, dy) and resized by (dw, dh) from the laid box.
  GroundBox ground_drawn;
  bool image_contain{false};
  int32_t turn_kind{0};  // the Int given to the setter beside the angle
  double paint_w{0};     // kept across lives of the slot
  int32_t words_centered{0};
  // The node paints over everything below its box (the covering value of blocks_below).
  bool covers{false};
  // What the paint pass's walks read of every node, last and together, so that with the words
  // beside them they lie in two or three lines.
  bool clips_drawn{false};
  bool clips{false};
  int32_t drawn_off_mode{0};
  Point drawn_off;
  NodeShadow shadow;
  Ring ring;
  double turn{0};
  std::array<double, 4> fades{0, 0, 0, 0};  // edge fade widths: left, top, right, bottom
};

// The paint values that own storage: a release empties each where it lies.
struct PaintOwned {
  String words;
  std::optional<String> words_fitted;
  std::vector<int32_t> words_runs;
  std::vector<int32_t> text_marks;
  std::vector<int32_t> rects;
  std::vector<int32_t> shapes;
  std::vector<int32_t> lines;
  std::shared_ptr<void> image;
  std::shared_ptr<void> gradient;
  String drawn_as;
  // The halo behind the words; its inner form is the paint pass's.
  std::shared_ptr<const void> words_halo;
  std::shared_ptr<void> picture;
  // An overscroll stretch: the amount signed by the side it is past, and the amount.
  std::pair<double, double> stretch{0, 0};
};

static_assert(std::is_trivially_copyable_v<PaintPlain>);
// What the paint pass's walks read ends the plain values, beside the words.
static_assert(sizeof(PaintPlain) - offsetof(PaintPlain, clips_drawn) <= 104);

// Paint values of a node; reset in place when the slot is reused.

// Paint values of a node; reset in place when the slot is reused.
struct PaintRecord : PaintPlain, PaintOwned {
  // Everything back to its made value except paint_w: the plain values in one block copy,
  // and each list and text emptied where it lies, keeping its storage for the slot's next life.
  void reset() {
    static const PaintPlain made;
    double w = paint_w;
    static_cast<PaintPlain&>(*this) = made;
    paint_w = w;
    // A new owning field needs its line here.
    static_assert(sizeof(PaintOwned) == 304);
    words.clear();
    if (words_fitted) words_fitted.reset();
    words_runs.clear();
    text_marks.clear();
    rects.clear();
    shapes.clear();
    lines.clear();
    if (image) image.reset();
    if (gradient) gradient.reset();
    drawn_as.clear();
    if (words_halo) words_halo.reset();
    if (picture) picture.reset();
    stretch = {0, 0};
  }

  bool draws_anything(const Ring& applying_ring, bool flag) const {
    if (ground || ground_over) return true;
    if (edge.width > 0 && edge.colour != 0) return true;
    if (applying_ring.size < 0 || (applying_ring.size > 0 && applying_ring.colour)) return true;
    if (image || !words.empty() || !rects.empty() || !shapes.empty() || !lines.empty()) return true;
    if (picture || gradient || shadow.size > 0 || flag) return true;
    return !words_runs.empty() || words_fitted.has_value();
  }
  // Shows only text: text or runs and no paint of its own besides.
  bool only_text() const {
    bool text = !words.empty() || !words_runs.empty();
    return text && !ground && !ground_over && edge.width <= 0 && !image && shapes.empty() &&
           rects.empty() && lines.empty() && !picture && !gradient;
  }
};

// What the paint side draws of a node, as the last repaint left it. Assigned in place, so
// a repaint of a node whose texts keep their length allocates nothing.
struct Look {
  NodeId id;
  double width{0}, height{0};
  uint32_t ground{0};  // ground-over over ground
  std::optional<uint32_t> ink;
  String words;
  std::optional<String> words_fitted;
  double words_size{15}, words_weight{400};
  Edge edge;
  Ring ring;
  NodeShadow shadow;
  std::optional<uint32_t> tint;
  double radius{0};
  double alpha{1};
  double turn{0};
  bool self_drawn{false};
  bool transition{false};
  int32_t clip_mode{1};
  int32_t draws{0};
};

struct LaidSize {
  double width{0}, height{0};
  bool operator==(const LaidSize&) const = default;
};

struct WheelEvent {
  double local_x{0}, local_y{0}, window_x{0}, window_y{0}, dx{0}, dy{0};
  int32_t flags{0};
  double time{0}, width{0}, height{0};
};

struct SecondaryPress {
  double local_x{0}, local_y{0}, window_x{0}, window_y{0}, time{0};
};

// One delivery to a drag handler. Local coordinates are (window - node origin) / scale.
struct DragEvent {
  static constexpr int32_t Down = 0, Move = 1, Up = 2, Cancel = 3;
  int32_t phase{Down};
  double x{0}, y{0};
  double time{0};
  double window_x{0}, window_y{0};
  double own_x{0}, own_y{0};
  int32_t pointer{0};
  double own_time{0};
  double width{0}, height{0};
  VelocityPair velocity;

  // {velocity, time of the newest sample} along each axis; (0, 0) without a tracker.
  std::pair<double, double> velocity_x() const;
  std::pair<double, double> velocity_y() const;
};

// A hit shape's answer for one size and time, kept while something observes it.
struct HitMemo {
  Computed<std::vector<Rect>> rects;
  double width{0}, height{0}, time{0};
};

// A pointer-derived Int of a node, with the closure that makes it from the pointer point in
// the node's own units (-1, -1 when there is no pointer).
struct PointerValue {
  Signal<int32_t> signal{0};
  std::function<int32_t(double, double)> of;
};

struct BindingRun;
struct BindingEntry {
  int32_t slot{-1};
  std::function<void()> dispose;
  // The run behind a getter's entry (kept alive by dispose or by keep); null for a constant.
  BindingRun* run{nullptr};
  std::shared_ptr<BindingRun> keep;
};

struct GoneEntry {
  int32_t id;
  std::function<void()> run;
};

// The resolved paint of a node as the repaint pass last left it; placed walks hand only
// painted nodes to their visitors.
struct PaintedRecord {
  double x{0}, y{0}, width{0}, height{0};
  int32_t tag{0};
};

// What a plain node never uses: handlers, drag, claims, hit shapes, leave hooks and
// accessibility. Made on a node's first write of one of them; a released node's record is
// cleared where it lies and kept for the slot's next life.
struct NodeCold {
  std::function<void()> activate;
  std::function<void()> activate_alt;
  std::shared_ptr<void> label_value;
  std::function<void(double, double)> pointer_move;
  std::function<bool(double, double)> claim_handler;
  // The rest of a gesture claim: the test, flag and record the claimant keeps.
  std::function<bool(double, double)> claim_test;
  int32_t claim_flag{0};
  std::shared_ptr<void> claim_record;
  // A record a headless control keeps on its node.
  std::shared_ptr<void> box_record;
  // Registered by a scroll bar that reads this node.
  std::function<void()> scroll_bar_hook;
  std::function<void()> drag;
  std::function<bool(double, double)> hit_shape;
  std::function<void()> drag_end;
  std::function<Point()> moved_by;
  std::shared_ptr<void> beside_spec;
  bool beside_follows_pointer{false};
  std::function<void()> leave_done;
  // Accessibility, cursor and focus properties.
  // The accessibility record the Says property carries; none when the node says nothing.
  std::shared_ptr<const SaysRecord> says;
  std::optional<int32_t> cursor;
  bool no_role_cursor{false};
  // The end time of a leave this node's ancestors wait for.
  std::function<double()> leave_record;
  std::function<Point()> place_hook;
  // Handlers.
  std::function<void()> press_handler;
  std::function<void(const SecondaryPress&)> secondary_press_handler;
  std::function<bool(const WheelEvent&)> wheel_handler;
  int32_t wheel_version{0};
  std::function<bool(int32_t)> key_handler;
  int32_t key_version{0};
  std::function<void()> pointer_move_handler;
  std::function<void(int32_t)> step_handler;
  std::function<std::vector<Rect>(double, double, double)> hit_area;
  std::function<bool(double, double)> drag_accepts;
  // Leave hooks and identity.
  std::vector<std::function<void()>> leave_disposers, revive_list;
  // Pointer input, hit testing and reach.
  std::function<void(const DragEvent&)> drag_handler;
  int32_t drag_pointers{1};
  bool drag_exact{false};
  bool drag_keeps_pointer{false};
  int32_t drag_version{0};
  int32_t drag_accepts_version{0};
  std::shared_ptr<PointerValue> pointer_value;
  std::vector<HitMemo> hit_memo;
  std::function<void()> end_timer;
  // Resumes the watches a closing child paused; taken when its leave is cancelled.
  std::function<void()> paused_resume;
};

// A node's fields that copy as plain bytes: made anew at a release in one block copy, less
// what a slot keeps across lives.
struct NodePlain {
  int32_t generation{0};
  bool alive{true};
  // The marks the walks over the queues and the layout test beside alive, at the node's head.
  bool repaint_queued{false};
  bool transparent{false};
  bool placing_queued{false};
  int32_t parent{-1};
  int32_t pending_layout_gen{-1};
  bool restyle_queued{false};  // its allowance is worked out as the build ends
  bool allows_ellipsis{false};
  int32_t inherited_mark{0};
  int32_t next_gone_id{0};
  bool runs_held{false};
  bool moves_window{false};
  bool mounted{false};
  bool mount_blocked{false};
  bool focusable{false};
  bool counted_mark_b{false};
  bool tab_stop{true};
  // Which interaction state the ground getter read when it last ran (bit 1 hover or
  // press, bit 2 focus); kept only while frames are logged.
  int32_t ground_read{0};
  bool dragging{false};
  int32_t drag_threshold{1};
  int32_t drag_extra{0};
  bool relink_queued{false};
  // The layout epoch in which a layout mark last walked up through this node.
  int32_t layout_walk{0};
  // The round of the tree's layout candidates this node was last listed in, and where: a
  // node marked again while its listing waits is not listed twice.
  uint32_t candidate_round{0};
  uint32_t candidate_at{0};
  bool along_row{false};
  bool along_row_checked{false};
  bool pending_removal{false};
  bool target_mark{false};
  bool hides{false};
  bool parked_mark{false};
  bool scope_mark{false};
  int32_t paint_filter_mode{0};
  bool shrinks{false};
  // What the repaint marks since the window host last took them changed: 0 nothing, 1 only
  // the ground colour, 2 anything else. A ground alone lets the node's recording be recoloured.
  uint8_t repaint_change{0};
  // Every repaint mark since the node's look was last made wrote its ground alone.
  bool look_ground_only{false};
  int32_t placed_once{0};
  int32_t layout_generation{-1};
  bool press_off{false};
  bool interactive{false};
  bool modal_root{false};
  bool follows_viewport{false};
  int32_t clip_mode{0};
  // What the walks over placed nodes read of every node, together: its flags, its placed box
  // (relative to the parent; kept across lives of the slot) and its painted record.
  bool keyed_row{false};
  bool not_shown{false};
  bool clips{false};
  int32_t interactive_count{0};
  double placed_x{0}, placed_y{0}, placed_alpha{1.0}, placed_width{0}, placed_height{0};
  double laid_scale{1.0}, laid_origin_x{0}, laid_origin_y{0};
  std::optional<PaintedRecord> painted;
  WordsBox words_box;
  int32_t words_box_kind{0};
  bool words_stale{true};
  int32_t repaint_extra{0};
  // place_state: x offset, y offset, fraction x, fraction y
  double place_state[4]{0, 0, 0, 0};
  Point place_offset;
  double place_transform[4]{0, 0, 1, 1};
  Point place_shift;
  double sticky_shift{0}, sticky_base{0};
  // What the painted box and words add to the tree's layout fingerprint (0: nothing).
  uint64_t fingerprint_word{0};
  double leave_start{-1.0};
  double leave_duration{0};
  double return_start{-1.0};
  double return_from{0};
  // 1 while a box transition (an enter or a close) runs: set when it begins, cleared when
  // it settles. Layout, sizing, paint and the move planner all read this one field.
  int32_t transition_state{0};
  int32_t layer{-1};
  int32_t retained_row{0};
  int32_t paint_flag{0};
  bool shared_member{false};
  bool shared_placed{false};
  // Size rules kept on the node; the layout style's shrink and width limits are derived
  // from them. A width limit set to none differs from one never set (`*_given`).
  std::optional<double> shrink_factor;
  std::optional<double> min_width_value, max_width_value;
  bool min_width_given{false}, max_width_given{false};
  int32_t min_width_kind{0}, max_width_kind{0};
  // Width rules currently taken from the single text child.
  bool sized_by_text{false};
  bool points_set{false};
  int32_t tab_kind{0};
  int32_t claim_version{0};
  // The node's text must be laid out again when next asked.
  bool words_layout_due{false};
  // How far the node's own text sits below the top of its box (0: at the top).
  double text_offset{0};
  int32_t drag_mode{0};
  // The box follows a curve the app gave for its entrance; the cancel of its end timer.
  bool entrance_curve_given{false};
  // Change marks: stamps of the tree's change stamp (subtree_count_at: its structure count).
  int32_t changed_at{0}, own_changed_at{0}, subtree_changed_at{0}, subtree_paint_changed_at{0};
  int32_t subtree_count_at{0}, boundary_changed_at{0};
  bool build_boundary{false};
  // Placing and repaint.
  int32_t visibility_mark{0};
  int32_t draws{0};
  double quick_offset[4]{0, 0, 0, 0};
  Point hook_point;
  bool pixel_snapped{false};  // its top is snapped to whole device pixels
  int32_t follow_slot{-1};
  bool self_drawn{false};
  // Its builder ran without setting a property and left it no layout children.
  bool settled_leaf{false};
  bool has_look{false};
  // Layout scheduling and text.
  bool relayout_boundary{false};
  bool ignores_text_scale{false};
  bool no_variants{false};
  double text_allowance{kUndefined};
  bool refuses_presses{false};
  int32_t points{0};
  bool disposed{false};
  std::optional<NodeId> owner_id;
  bool bounds_input{false};
  double edge_zone_width{0};
  bool edge_zone_vertical{true};
  bool points_bound{false};
  bool over_all{false};
  bool alpha_follows_clock{false};
  // The moved-by offset published after the last frame.
  std::optional<Point> moved_offset;
  int32_t scroll_content{-1};
  // Enter and close transitions of the presence channel (whether one runs is
  // `transition_state`, kept beside the leave times).
  bool no_transition_clip{false};
  // A node-bound entry for this life of the slot stands in the tree's timer list.
  bool node_timer{false};
  // On the tree's list of parents whose child lists a bulk removal compacts.
  bool bulk_listed{false};
  // Reset when its life ended and untouched since: the next life skips a second reset.
  bool clean{false};
  // Its layout node still holds its last life's plain values: they are reset as the slot is
  // taken again, just before the build writes them, instead of at its release.
  bool layout_reset_due{false};
  // Where the builder call that made the node stands: a rebuild that calls it again at the same
  // place may build over the node instead of making a new one.
  const char* made_file{nullptr};
  uint32_t made_line{0}, made_column{0};
  // Its builder runs again over it: its own marks wait until what it built is compared.
  bool marks_held{false};
};

// A node's fields that own storage or other records: a release empties each where it lies
// (`reset_owned_fields`), so a list keeps its storage for the slot's next life.
struct NodeOwned {
  std::vector<int32_t> children;
  // The reactive scope the node's builder code runs under; made on first use (a node that
  // never owns anything costs no scope) and stopped at release.
  EffectScope owner;
  std::vector<GoneEntry> gone_list;
  std::vector<std::function<void()>> dispose_runs;
  std::vector<std::function<void()>> held_runs;
  std::vector<std::function<void()>> disposers;
  // Raised when the node's words or their look change, for text-dependent bindings; made
  // only by code that follows a node's words.
  std::optional<Signal<int32_t>> words_signal;
  std::shared_ptr<void> paint_filter;
  std::shared_ptr<void> trace;
  std::shared_ptr<void> shared_handover;  // present while the node takes part in a handover
  // Hover and press state signals, made on first read.
  std::optional<Signal<int32_t>> hovered_signal, pressed_signal;

  // Bindings, one entry per binding slot.
  std::vector<BindingEntry> bindings;
  Look look;
  std::optional<Signal<LaidSize>> laid_size;
  std::vector<String> words_variants;
  std::optional<Signal<int32_t>> hit_version;
  std::optional<Signal<int32_t>> hover_state;
  std::optional<Signal<int32_t>> leave_version;
  std::optional<Signal<bool>> pressed_state, hover_within, pointer_over;
  std::optional<Signal<int32_t>> edge_zone;
  std::optional<Signal<int32_t>> comes_signal;
  // State made only when asked for (focus and input signals, rule boundary, hold, trace).
  std::shared_ptr<NodeExtra> extra;
};

static_assert(std::is_trivially_copyable_v<NodePlain>);
// The fields one walk reads of every node stay within a line or two of each other: the marks
// at the head, and the placed walk's flags, placed box and painted record.
static_assert(offsetof(NodePlain, restyle_queued) < 24);
static_assert(offsetof(NodePlain, painted) + sizeof(std::optional<PaintedRecord>) -
                  offsetof(NodePlain, keyed_row) <=
              128);

// A node's own fields besides its layout node, paint record and cold record.
struct NodeFields : NodePlain, NodeOwned {};

// What nearly every walk over nodes reaches through: the layout node and the cold record.
// First in the node, so that they share a line with the marks the plain fields start with.
struct NodeLinks {
  NodeLinks() = default;
  NodeLinks(const NodeLinks&) = delete;
  NodeLinks& operator=(const NodeLinks&) = delete;

 private:
  // The layout node lies in the shared blocks, beside other nodes' layout nodes rather than
  // inside this node's kilobytes; a slot keeps it for every life.
  LayoutNodeHold layout_hold;

 public:
  LayoutNode& layout{*layout_hold};
  std::unique_ptr<NodeCold> cold_record;
};

struct Node : NodeLinks, NodeFields {
  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  PaintRecord paint;

  // The cold record to write into, made on first use.
  NodeCold& cold() {
    if (!cold_record) cold_record = std::make_unique<NodeCold>();
    return *cold_record;
  }
  // The cold record to read: a shared empty one when the node has none.
  const NodeCold& cold_read() const { return cold_record ? *cold_record : empty_cold(); }
  // Inline, so a read of a plain node costs a guard check rather than a call.
  static const NodeCold& empty_cold() {
    static const NodeCold none;
    return none;
  }

  // Leave progress at t, in [0, 1].
  double transition_progress(double t) const {
    double p = 0;
    if (leave_start >= 0) {
      p = leave_duration <= 0 ? 1.0 : (t - leave_start) / leave_duration;
    } else if (return_start >= 0 && leave_duration > 0) {
      p = return_from - (t - return_start) / leave_duration;
    }
    return p < 0 ? 0 : (p > 1 ? 1 : p);
  }
};

// Asks for the lines of a node that a repaint reads (its marks, its box, its look and its
// ground), ahead of a walk over many nodes that lie far apart.
inline void prefetch_repaint_reads(const Node& n) {
  __builtin_prefetch(&n.alive);
  __builtin_prefetch(&n.repaint_queued);
  __builtin_prefetch(&n.placed_width);
  __builtin_prefetch(&n.painted);
  __builtin_prefetch(&n.transition_state);
  __builtin_prefetch(&n.changed_at);
  __builtin_prefetch(&n.has_look);
  __builtin_prefetch(&n.look.width);
  __builtin_prefetch(&n.look.ring);
  __builtin_prefetch(&n.look.draws);
  __builtin_prefetch(&n.paint.ground);
  __builtin_prefetch(&n.paint.ring);
}

}  // namespace ulra
