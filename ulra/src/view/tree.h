#pragma once
// The per-window view tree: the flat node table with its free-slot stack, handles, the
// pre-order tables, the placed-walk pool and the bookkeeping the structure builders use.
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "view/fn_ref.h"
#include "view/frame_records.h"
#include "view/node.h"

namespace ulra {

struct Tree;
struct TreeExtra;
struct SharedState;

// The handle app code holds. A dead View has slot -1 and generation -1.
struct View {
  Tree* tree{nullptr};
  int32_t slot{-1};
  int32_t generation{-1};

  NodeId id() const { return NodeId{slot, generation}; }
  static View ref_at(Tree& tree, int32_t slot);
  static View dead(Tree* tree) { return View{tree, -1, -1}; }

  // Structure builders (the keyed list, the typed pick and watch are in view/builders.h).
  // The builder runs before the call returns; no copy of it is kept.
  View child(FnRef<void(View)> builder, const char16_t* name = nullptr, bool own_scale = false,
             const std::source_location& loc = std::source_location::current()) const;
  View child_mounted(FnRef<void(View)> builder,
                     const std::source_location& loc = std::source_location::current()) const;
  View structure_child(const std::source_location& loc = std::source_location::current()) const;
  // Runs build, the build of this part, under the tree's boundary: when it raises an error,
  // what it made under the part goes and the boundary builds in its place. A broken rule in
  // the strict mode goes on up.
  void build_part(FnRef<void()> build) const;
  void adopt(View node) const;
  void discard() const;
  void remove() const;
  View on_gone(std::function<void()> fn) const;
  std::function<void()> on_gone_cancelable(std::function<void()> fn) const;
  // Runs fn with no observer and the node's scope as the current owner; code run here is
  // not taken for the node's own build by the development checks. fn is borrowed for the
  // call, so a child's builder or a binding's first run makes no closure of its own.
  void owns(FnRef<void()> fn) const;
  // The builder with the development checks on: an effect made meanwhile is reported, and in
  // the strict form also a read made with no observer.
  void node_made_check(const std::function<void(View)>& builder) const;
  void run_builder_strict(const std::function<void(View)>& builder) const;
  void end_drag() const;
  // Raises the node's words version, when something follows its words.
  void words_changed(const std::source_location& loc = std::source_location::current()) const;
  // Least forms of the leave machinery the builders need.
  bool drop_child(View child, double duration, bool plain) const;
  void cancel_leave() const;
  void apply_child_order(const std::vector<int32_t>& order,
                         const std::vector<int32_t>& fresh) const;
  void check_along_row(bool along_row, bool at_once, const char* name,
                       const std::source_location& loc) const;
  // The node's window rectangle, when it is alive and attached under the root.
  std::optional<Rect> visible_rect() const;

  // Handles and identity.
  std::optional<View> parent() const;
  int32_t placed_mark() const;
  LaidSize laid_size_now() const;
  bool leaving_tracked() const;
  View on_leave_dispose(std::function<void()> fn) const;
  View on_revive(std::function<void()> fn) const;
  View on_wheel_taken(std::function<void(const WheelEvent&)> fn) const;
  View belongs_to(View other) const;
  bool operator==(const View& o) const {
    return tree == o.tree && slot == o.slot && generation == o.generation;
  }

  // Handlers.
  View on_press(std::function<void()> fn) const;
  View on_secondary_press(std::function<void(const SecondaryPress&)> fn) const;
  View on_wheel(std::function<bool(const WheelEvent&)> fn) const;
  View on_key(std::function<bool(int32_t)> fn) const;
  View on_pointer_move(std::function<void()> fn) const;
  View hit_shape(std::function<std::vector<Rect>(double, double, double)> shape) const;
  void apply_presses(bool takes) const;
  View self_drawn_child(const std::function<void(View)>& build,
                        const std::source_location& loc = std::source_location::current()) const;

  // Time.
  double tree_now() const;
  double clock(const std::function<bool(double)>& still_moving) const;
  double clock_phase(double period) const;
  void wake_at(double t) const;
  std::function<void()> at(double t, std::function<void()> action, int32_t flag = 0,
                           const char* place = nullptr) const;
  struct OnFor {
    std::function<void()> arm;
    std::function<bool()> read;
  };
  OnFor on_for(double period, bool flag = false) const;

  // Pointer input and geometry.
  View on_drag(std::function<void(const DragEvent&)> handler, int32_t pointers = 1,
               bool exact = false, bool keeps_pointer = false) const;
  int32_t hovered() const;
  bool pointer_over() const;
  Rect window_origin() const;
  Rect window_box() const;
  // Child order, leaves and removal of structure children.
  std::vector<View> children() const;
  bool drop_child(View child, double duration, bool plain, bool pair) const;
  void start_leave(View child, double duration) const;
  void cancel_leave(View child) const;
  double leave_progress() const;
  void enter_child(View child) const;
  void remove_child(View child) const;
  void relink_children() const;
  std::function<void()> move(View child, bool pause) const;
  std::function<void()> pause_subtree() const;
  // True once the tree's clock reached t for this node; asked twice, one shared signal.
  bool reached(double t) const;
  // Tracked: the node is the pressed node.
  bool pressed() const;
};

struct TreeStats {
  int64_t nodes_made{0};
  int64_t nodes_released{0};
  int64_t nodes_kept{0};
  int64_t reconciles{0};
  int64_t numbered{0};
  int64_t toggles{0};
  int64_t words_bounds_passes{0};
  int64_t bindings_run{0};
  int64_t binding_writes{0};
  int64_t equal_writes_skipped{0};
  int64_t root_layouts{0};
  int64_t nodes_laid{0};
  int64_t layout_visits{0};
  int64_t collects{0};  // structure-transparent nodes looked through for layout nodes
  int64_t placing_visits{0};
  int64_t repaint_visits{0};
  int64_t repaints{0};
  int64_t placements_changed{0};
  int64_t repainted_and_placed{0};
  int64_t renumbers{0};
  int64_t frames_with_layout{0};
  int64_t frames_run{0};
  int64_t deferred_checks{0};
  int64_t measurements{0};
  int64_t frame_agains[8]{0, 0, 0, 0, 0, 0, 0, 0};
  int64_t frame_agains_cut{0};
  int64_t layout_requests{0};
  int64_t layout_mark_steps{0};
  int64_t hit_visits{0};
  int64_t touch_candidates{0};
  int64_t relinks{0};
  int64_t relayouts{0};
  int64_t timer_visits{0};
};

// A placed box: origin in window terms, accumulated opacity and scale.
struct PlacedBox {
  double x{0}, y{0}, alpha{1}, scale{1};
};

// One result slot of the placed walk, indexed by pre-order position.
struct WalkResult {
  std::vector<double> x, y, alpha, scale, ux, uy;
  std::vector<int32_t> cut;
};

struct TimerEntry {
  static constexpr int32_t ForNode = 0, At = 1, OnFor = 2;
  int32_t kind{At};
  NodeId node;
  double due{-1};
  std::shared_ptr<int32_t> live;
  std::function<void()> run;
  int32_t number{0};
  std::shared_ptr<OnForRecord> on_for;
};

// What a press at a point would hit: the node and the kind of input it takes.
struct HitTarget {
  static constexpr int32_t Press = 0, Drag = 1, SelfDrawn = 2, MovesWindow = 3, None = 4;
  int32_t kind{None};
  NodeId id;
  bool operator==(const HitTarget& o) const {
    return kind == o.kind && (kind == None || id == o.id);
  }
  bool takes_press() const { return kind == Press || kind == Drag; }
};

struct PointHit {
  HitTarget target;
  bool widened{false};
};

// A node on the drag route of a press and its drag_accepts version when the route was made.
struct RouteEntry {
  NodeId id;
  int32_t version{0};
};

// A node collected as a possible claimant of a gesture, with the claim version then seen.
struct ClaimCandidate {
  NodeId id;
  int32_t version{0};
};

// A window box {x, y, width, height} and a bounds box {left, top, right, bottom}.
struct BoundsBox {
  double left{-1000000000}, top{-1000000000}, right{1000000000}, bottom{1000000000};
  bool operator==(const BoundsBox&) const = default;
};

// A small Press or Drag target near a touch point, for touch widening.
struct TouchCandidate {
  int32_t ordinal{0};
  HitTarget target;
  BoundsBox rect;
};

// An event delivered once boxes are known: a range along the target's height in its own
// units (none: the whole height) and an optional second node.
struct PlacedEvent {
  NodeId target;
  std::function<std::optional<std::pair<double, double>>()> handler;
  std::optional<NodeId> other;
};

// The tree's record of the development checks that report once per place.
struct StrictCheck {
  Tree* tree{nullptr};
  // The places already reported, and the messages.
  std::vector<std::string> effect_places, read_places;
  std::vector<std::string> effect_messages, read_messages;
  std::function<void()> cancel;
};

// The nodes whose builders run under the effect check and under the read check.
struct BuildMarks {
  std::optional<View> building, strict_building;
};
BuildMarks& build_marks();

struct ActivationRecord {
  NodeId id;
  double time{0}, x{0}, y{0};
};

// The boxes filed under one container for one instant, waiting to be planned together.
struct PendingMoves {
  std::shared_ptr<MoveGroup> group;
  std::shared_ptr<std::vector<View>> views;
};
struct MoveScope {
  bool joined{false};
  std::vector<View> views;
};

struct PendingChange {
  int32_t slot, generation, parent;
};

// A child that entered (kind 0) or left (kind 1) beside others at one instant, so the one
// made next to a dropped one takes over its room instead of both animating.
struct SwapRecord {
  View host, child;
  int32_t parent{-1};
  double time{0};
  double presence{0};
  int32_t kind{0};
};

// The invalidation every property change ends in.
enum class ChangeKind : int32_t {
  Layout = 0,
  Repaint = 1,
  Placing = 2,  // offset, alpha, scale and the like
  LayoutAndRepaint = 3,
  Everything = 4,  // and any other value: stamps the change and asks for a frame
};

// The node table. Nodes stay where they were made while the table grows (layout nodes link
// to each other by address); a slot reaches its node through one load from the index, not
// the block arithmetic of the store.
class NodeTable {
 public:
  Node& operator[](size_t i) { return *index_[i]; }
  const Node& operator[](size_t i) const { return *index_[i]; }
  size_t size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }
  Node& emplace_back() {
    Node& n = store_.emplace_back();
    index_.push_back(&n);
    return n;
  }
  void resize(size_t n) {
    store_.resize(n);
    index_.resize(n);
    for (size_t i = 0; i < n; ++i) index_[i] = &store_[i];
  }
  Node& front() { return store_.front(); }
  const Node& front() const { return store_.front(); }
  Node& back() { return store_.back(); }
  const Node& back() const { return store_.back(); }
  auto begin() { return store_.begin(); }
  auto end() { return store_.end(); }
  auto begin() const { return store_.begin(); }
  auto end() const { return store_.end(); }

 private:
  std::deque<Node> store_;
  std::vector<Node*> index_;
};

struct Tree {
  Tree();
  // Removes every node first, so gone closures and scopes end while the tree exists.
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // Node table: slot i holds the node of slot i; slot 0 is the root. Never shrinks.
  NodeTable nodes;
  std::vector<int32_t> free_slots;
  std::vector<NodeId> detached;
  std::vector<NodeId> released_ids;
  bool tracing{false};
  TreeStats stats;
  uint32_t structure_counter_a{0}, structure_counter_b{0};
  uint32_t placement_count{0};
  uint32_t repaint_count{0};
  // The sum of every node's `fingerprint_word`, kept by the repaints and releases that change
  // them, so that a layout's fingerprint folds no node it did not touch.
  uint64_t painted_fingerprint{0};
  void refresh_fingerprint_word(int32_t slot);
  int32_t parked_count{0}, scope_count{0}, counted_b_count{0}, paint_filter_count{0};
  // Node scopes that never owned anything, handed to the next node that needs one, so
  // rebuilding rows costs no scope record.
  std::vector<EffectScope> scope_pool;

  // Pre-order tables: by position, then by slot, then scratch lists of one subtree.
  std::vector<int32_t> order, parent_position, subtree_end;
  std::vector<int32_t> position, row, numbered_generation, old_position, visit_stamp;
  std::vector<int32_t> scratch_order, scratch_parent, scratch_end;
  bool structure_changed{true};
  bool full_renumber{false};
  std::vector<int32_t> renumber_queue;
  std::vector<PendingChange> pending_insertions, pending_removals;
  int32_t renumber_stamp{0};
  int32_t renumber_count{0};
  int32_t active_handovers{0};
  // Shared keyed nodes: the side record (owned here, found weakly by the registry), the
  // live keyed nodes and the settle bits the end of every outermost change tests.
  std::shared_ptr<SharedState> shared_side;
  int32_t shared_node_count{0};
  int32_t settle_pending{0};

  // Geometry.
  double pixel_scale{0};
  double viewport_value{0};
  Signal<double> viewport_signal{0.0};
  std::vector<int32_t> viewport_followers;
  int32_t relayout_count{0};
  double scale{1};
  // Sticky rows and their sections: slot -> {generation, value}.
  struct SlotValue {
    int32_t generation;
    double value;
  };
  std::unordered_map<int32_t, SlotValue> sticky_map, section_map;
  // Walk results live in a deque so a walk started inside another's visitor never moves
  // the outer walk's arrays.
  std::deque<WalkResult> walk_pool;
  int32_t walk_depth{0};
  std::vector<int32_t> cut_table;
  struct CutKey {
    uint32_t structure{0}, repaints{0}, placements{0};
    int32_t tag{-1}, count{-1};
    bool operator==(const CutKey&) const = default;
  } cut_key;
  bool cut_valid{false};

  // Frame, change and structure bookkeeping.
  double event_time{-1};
  double timers_time{0};  // the time up to which timers have run
  int32_t run_depth{0};
  int32_t build_depth{0};
  int32_t change_counter{0};
  bool cleared{false};
  bool developer_checks{false};
  bool unkeyed_change{false};
  bool frame_mark{false};
  bool laying_out{false};
  bool after_frame_pass{false};
  bool frame_wanted{false};
  bool frame_requesting{false};
  std::function<void()> frame_request;
  int32_t by_room_slot{-1};
  bool layout_needed{false};
  // Raised before every layout run, which may clear dirty marks the walks relied on.
  int32_t layout_epoch{1};
  int32_t first_layout_cause{-1};
  int32_t early_layout_frame{-1};
  std::vector<int32_t> placing_list, repaint_list;
  std::vector<std::function<void()>> after_frame;
  NodeId press_target, hover_target, focused;
  std::vector<int32_t> modal_roots;
  std::function<void()> structure_done;
  std::vector<int32_t> pending_relinks;
  std::vector<int32_t> pending_restyles;
  std::vector<int32_t> walk_stack;  // shared by the deep walks; a nested walk makes its own
  bool walk_stack_busy{false};
  std::vector<int32_t> order_scratch, slot_mark, follow_start, follow_count;
  std::vector<std::pair<int32_t, int32_t>> follow_pairs;
  std::vector<std::pair<int32_t, size_t>> relink_stack;
  std::vector<int32_t> doomed_scratch;
  bool doomed_busy{false};
  struct NumberFrame {
    int32_t slot;
    int32_t q;        // position taken, -1 for a transparent node
    int32_t child_p;  // parent position handed to the children
    int32_t child_r;  // row handed to the children
    size_t next;
  };
  std::vector<NumberFrame> number_stack;
  int32_t slot_mark_stamp{0};
  double latest_change_time{-1};

  // Pointer: an explicit flag says whether a pointer is known, so negative coordinates
  // (a drag held past the left or top edge) stay a real position.
  bool pointer_known{false};
  double pointer_x{0}, pointer_y{0};
  int32_t pointer_updates{0};
  std::vector<int32_t> pointer_followers;

  // Wake-ups, timers and time listeners.
  std::vector<double> wake_times;  // sorted
  double wake_floor{-1};
  bool wake_passed_flag{false};
  double wake_passed_time{-1};
  bool has_time_listeners{false};
  double time_listeners_pending{-1};
  std::vector<TimerEntry> timers;
  int32_t next_timer_id{0};

  // Maps of slot to values kept by other parts.
  std::unordered_map<int32_t, String> labels;
  std::unordered_map<int32_t, int32_t> container_map;
  std::vector<int32_t> container_set;
  int32_t layer_stamp{-2};
  std::function<int32_t()> layer_stamp_fn;
  // Told the node whose pointer state was just refreshed.
  std::function<void(NodeId)> pointer_hook;
  // While set, new hover and press state signals start true.
  bool force_state{false};
  // Scroll bars by the slot they read.
  std::unordered_map<int32_t, NodeId> scroll_bars;

  // Tracer: now(name, start) and record(name, elapsed).
  std::function<double(const char*, double)> tracer_now;
  std::function<void(const char*, double)> tracer_record;
  int32_t timing_depth{0};

  // -- Frame pipeline --
  Signal<double> clock{0.0}, time_signal{0.0}, coarse_time{0.0};
  double clock_value{0};
  std::function<double()> clock_source;
  bool timers_running{false};
  bool wake_off{false};
  std::vector<ClockMark> clock_marks;
  bool clock_read{false};
  bool publishing_time{false};
  std::unordered_map<int32_t, ClockReader> clock_readers;
  int32_t clock_reader_changes{0};
  ClockReaderCache clock_reader_cache;
  bool frame_asked_again{false};
  std::function<void(int32_t)> cursor_hook;
  // Input steps: the press flag written into state signals, the pending pointer step and the
  // last activation.
  int32_t press_flag{0};
  std::function<void()> pending_pointer_step;
  bool pointer_step_force{false};
  std::optional<ActivationRecord> last_activation;
  // After-frame passes run by one call; later closures wait for the next frame.
  static constexpr int32_t after_frame_pass_limit = 64;
  bool after_frame_cut_said{false};
  // Hooks run once after the window's layout step or paint pass; nodes with leave records
  // (compacted by the due-time reads that walk them).
  std::vector<std::function<void(int32_t)>> layout_hooks;
  mutable std::vector<NodeId> leave_records;
  bool settling{false};
  // Raised when a node's OverAll changes.
  Signal<int32_t> over_all_version{0};
  // Told which node had the focus when it stopped being focusable.
  std::function<void(NodeId)> focus_released;
  int32_t frame_cause{-1};
  bool catch_up_running{false};
  bool root_layout_running{false};
  double width{-1}, height{-1};
  Signal<double> width_signal{-1.0}, height_signal{-1.0};
  Signal<int32_t> structure_version{0};
  int32_t step_depth{0};
  int32_t event_depth{0};
  int32_t bindings_depth{0};
  int32_t frame_again_depth{0};
  int32_t frame_agains_this_frame{0};
  int32_t frame_depth{0};
  int32_t binding_phase{0};
  std::vector<ListedRun> pending_bindings, deferred, binding_scratch;
  bool full_layout{false};
  bool renumber_due{false};
  bool visibility_changed{false};
  std::vector<int32_t> visibility_flips;
  std::vector<int32_t> read_box_nodes;
  bool layout_ran{false};
  std::vector<std::function<void()>> post_layout, post_layout_scratch;
  bool fix_targets_due{false};
  bool pointer_check_due{false};
  bool pointer_moved{false};
  bool pointer_pass_running{false};
  std::vector<NodeId> edge_zone_watchers;
  bool change_pending{false};
  double last_change_time{-1};
  bool notifying{false};
  double notified_time{-1};
  std::function<void()> change_listener;
  std::vector<std::function<void()>> size_listeners;
  bool size_change_pending{false};
  double size_change_time{-1};
  bool size_notifying{false};
  std::vector<NodeId> repainted, placed, repaint_log;
  bool placed_something{false};
  int32_t partial_layout_gen{-1};
  int32_t min_layout_gen{-1};
  struct Relaid {
    int32_t slot, generation;
  };
  std::vector<Relaid> relayout;
  std::vector<int32_t> layout_candidates;
  size_t candidate_cursor{0};
  uint32_t candidate_round{1};  // bumped as the candidates are taken; 0 is no node's round
  // By slot: the carry in which taking the candidates found the slot and every ancestor
  // above it dirty; a layout run among the candidates starts a new carry.
  std::vector<uint32_t> carried_at;
  uint32_t carry{0};
  std::unordered_map<int32_t, std::function<bool()>> relaid_hooks;
  double snap_scale{0};
  std::vector<int32_t> snapped_nodes;
  double words_measured_ms{0};
  int32_t layout_count{0};
  bool frame_log_on{false};
  std::vector<FrameLogRecord> frame_log;
  std::vector<TimeCount> frames_per_time;
  int32_t last_again_reason{-1};
  int32_t log_spare{-1};
  bool marks_seen{false};
  double frame_mark_time{-1};
  int32_t frame_mark_count{0};
  // Change marks and the look records.
  int32_t change_stamp{1};
  int32_t structure_count{0};
  int32_t placement_changes{0};
  int32_t look_changes{0};
  int32_t repaints{0};
  bool follow_moved{false};
  std::vector<NodeId> follow_moved_nodes;
  bool focus_shown{false};
  std::optional<uint32_t> focus_ring_colour;
  double focus_ring_width{0};
  int32_t latest_self_drawn{-1};
  bool whole_layer_change{false};
  std::vector<int32_t> layer_changed_slots;
  // Bindings.
  int32_t property_set_count{0};
  int32_t live_binding_count{0};
  int32_t binding_node_slot{-1};
  bool paint_only_getter{false};
  double time_override{-1};
  int32_t apply_depth{0};
  bool apply_from_clock{false};
  bool log_writes{false};
  std::vector<PropertyChange> property_change_log;
  // Text measuring: plain (text, the node's look, width limit, scale) and variants; the look is
  // the one painted, so a bold label is measured bold.
  std::function<LaidSize(const String&, const TextLook&, double, double)> plain_measure,
      plain_measure_alt;
  std::function<double(const String&, const std::vector<String>&, const TextLook&, double, double)>
      variants_measure;
  std::function<double()> text_scale;
  // The engine's generation after this tree's last layout; each node keeps its own.
  uint32_t layout_generation{0};
  double root_cached_width{NAN}, root_cached_height{NAN};
  bool root_has_cache{false};
  // Bring-into-view requests by scroll view slot, in insertion order, and the scroll views'
  // hooks.
  std::vector<std::pair<int32_t, RevealRequest>> reveal_requests;
  std::unordered_map<int32_t, RevealHooks> reveal_hooks;
  Signal<std::array<double, 4>> bar_insets{std::array<double, 4>{0, 0, 0, 0}};
  int32_t structures_depth{0};
  int32_t layout_edits{0};

  // Frame step.
  void frame(double t);
  void lay_out(double t, int32_t cause);
  void settle(double t);
  bool set_size(double w, double h, std::optional<double> t = std::nullopt);
  void trace_phase(const char* name, double start) { trace_end(name, start); }
  void run_after_frame();
  void reset_frame_marks();
  void notify_change_listener();
  void run_queued_events();
  bool animating_at(double t) const;
  bool publish_read_boxes();
  // Change marks, repaint and placing.
  void apply_change(int32_t slot, int32_t kind);
  void note_change(int32_t slot, bool count_mark, bool paint_mark, bool own_mark, bool boundary,
                   bool at_node);
  void note_change_flagged(int32_t slot, bool paint, bool own, bool boundary) {
    note_change(slot, true, paint, own, boundary, false);
  }
  void note_change_quiet(int32_t slot, bool paint, bool own, bool boundary, bool at_node) {
    note_change(slot, false, paint, own, boundary, at_node);
  }
  void repaint_node(int32_t slot);
  void place_node(int32_t slot);
  double snap_y(int32_t slot, double y) const;
  bool node_draws(const Node& n) const;
  static int32_t look_draws(const PaintRecord& p, bool self_drawn, const Ring& ring);
  const Look* node_look(int32_t slot) const;
  void set_pixel_scale(double s);
  // Where the node's ground is drawn, from its laid box; the zero box for a dead id.
  const GroundBox& ground_drawn(NodeId id) const;
  // The node and its ancestors whose scale origin follows their content measure that
  // content again and are placed again.
  void mark_text_ancestors(int32_t slot);
  // A fresh, empty result record of the placed walk.
  static WalkResult make_walk_state() { return WalkResult{}; }
  // Run before a node's text measure is installed, so the window's text services are in
  // place first; the window installs it when it makes the tree.
  void set_text_hook(std::function<void(Tree&)> hook) { text_hook = std::move(hook); }
  std::function<void(Tree&)> text_hook;
  // Run when a node stops taking presses: the focus layer drops a focus inside it. The focus
  // layer installs it when it first keeps a focus for the tree.
  std::function<void(Tree&, int32_t slot)> presses_off_hook;
  // The boundary a part's build runs under (View::build_part): called with the part and the
  // error its builder raised, once what it made is gone; the window host installs it. While
  // unset the error goes on up.
  std::function<void(View part, std::exception_ptr failure)> build_failure_hook;
  // Restyle and interactivity.
  void note_interactive(int32_t slot);
  void add_to_ancestor_counts(int32_t slot, int32_t n);
  bool settle_built(View v, int32_t counter);
  // No property was set since `counter` was taken and no child contributes a layout node.
  bool children_unchanged(int32_t slot, int32_t counter);
  // The layout nodes a node contributes: its own, or those of its children when it is
  // structure-transparent.
  void collect_layout_nodes(int32_t slot, std::vector<int32_t>& out);
  // Layers, blocking and the input steps of the tree.
  bool focus_ready(NodeId id);
  void hover_at(double x, double y);
  void move_pointer(double x, double y, const std::function<void(bool changed)>& reader);
  int32_t run_key_event(int32_t kind, int32_t key, double t, int32_t top_layer,
                        std::optional<NodeId> target);
  // The raw key handlers' pass inside an event: a floor of -2 or more keeps nodes in layers
  // above it; with a target only the target and its ancestors, else the whole tree in post
  // order. The first handler that takes the key ends it.
  bool offer_key_to_handlers(int32_t key, int32_t layer_floor, std::optional<NodeId> target);
  std::optional<NodeId> claimant_of(const std::vector<ClaimCandidate>& candidates, double x,
                                    double y);
  // 1 when this activation completes a double on the same node, else 0 (and it is recorded).
  int32_t activation_kind(NodeId id, double time, double x, double y);
  // Runs the node's activation (the second one of a double when it has one); answers taken.
  bool activate(NodeId id, std::optional<Point> at, double time);
  void set_state_signal(NodeId id, std::optional<Signal<int32_t>> Node::*accessor, bool entering);
  // Planning of box animations.
  void queue_move_planning(View v, double t);
  void plan_moves(int32_t container, const std::shared_ptr<MoveGroup>& group,
                  const std::shared_ptr<std::vector<View>>& views, bool after_layout);
  // Runs fn at once outside batches and flushes, else when the outermost one ends.
  static void run_deferred(std::function<void()> fn);
  // The boxes filed for planning, by container, for the instant they began at.
  std::unordered_map<int32_t, PendingMoves> move_plans;
  // Held weakly by the planning passes queued past the end of a batch: a tree gone by then
  // plans nothing.
  std::shared_ptr<int> planner_life = std::make_shared<int>(0);
  std::unordered_map<int32_t, MoveScope> move_scopes;
  std::unordered_map<int32_t, double> held_transitions;
  std::unordered_map<int32_t, BoxTiming> entrance_curves;
  // Work around frames and events.
  void settle_after_event(double t);
  void start_shared_handovers(int32_t flag);
  // The handovers queued for this frame start at once, before anything paints.
  void start_handovers_now() { start_shared_handovers(1); }
  // Raises the old-view pass counter of the window the tree is built for (the counter is kept
  // with that window's state; its body lives with the old views).
  void count_old_view_pass();
  double leave_end_time(int32_t slot) const;
  bool has_timer_at(double t) const;
  // Layout side of nodes: size rules kept on the node become its layout style; text in a
  // row shrinks automatically; a mounted row item takes its width rules from its one text.
  double text_scale_of(int32_t slot) const;
  double natural_text_width(int32_t slot) const;
  bool shows_text(int32_t slot) const;
  bool shows_plain_text(int32_t slot) const;  // shows text whose look does not wrap
  bool lays_along_row(int32_t slot) const;    // the parent that lays it out is a row
  StyleLength wanted_max_width(int32_t slot) const;
  StyleLength wanted_min_width(int32_t slot) const;
  double wanted_shrink(int32_t slot) const;
  void size_changed(int32_t slot);
  void shrink_and_min_width(int32_t slot);
  void text_sizing(int32_t slot);
  void text_sizing_below(int32_t slot);
  int32_t single_flat_child(int32_t slot) const;
  void mount_node(int32_t slot);
  // Layout scheduling and text measuring.
  void lay_out_roots();
  void layout_gen_pass(int32_t slot, int32_t generation, bool descend);
  void pick_words_variant(int32_t slot);
  MeasureFn words_measure(int32_t slot);
  void set_text_measure(int32_t slot);
  // Frame requests, clock and timers.
  bool need_frame(int32_t cause);
  void need_frame_for_focus() { need_frame(12); }
  void lay_out_now();
  void set_frame_request(std::function<void()> fn) { frame_request = std::move(fn); }
  void set_cursor_hook(std::function<void(int32_t)> fn) { cursor_hook = std::move(fn); }
  void advance_clock(double t);
  void advance_clock_only(double t);
  void set_clock(double t);
  void publish_time(double t);
  void publish_time_signals(double t);
  double time_tick();
  double next_coarse_tick() const;
  double due_time_of(const TimerEntry& e) const;
  std::optional<double> next_due_time() const;
  void run_timers(double t);
  void advance_to(double t);
  void note_listener_tick(double t);
  void set_layer_stamp(int32_t stamp);
  void drain_deferred();
  // Outside events and deferred work.
  void run_event_at(double t, const std::function<void()>& before,
                    const std::function<void()>& after, bool settle_first);
  void run_event(double t, const std::function<void()>& body) {
    run_event_at(t, nullptr, body, false);
  }
  void run_step(const std::function<bool()>& body);
  void defer(std::function<void()> fn);
  void time_structures(const std::function<void()>& body);
  int32_t live_count() const;
  std::vector<NodeId> take_repainted_ids();
  bool send_event(double x, double y, double t, const std::function<bool(const Node&)>& wants,
                  const std::function<void(Node&, double, double, double)>& handler, int32_t& out);
  // A wheel step at a window point: the innermost node with a wheel handler under it first,
  // outwards while handlers answer false. self_drawn_take forwards the step to a self-drawn
  // node's own content; self_drawn_hit asks whether that content covers the point.
  bool send_wheel(double x, double y, double dx, double dy, int32_t flags, double t,
                  const std::function<bool(NodeId)>& self_drawn_take,
                  const std::function<bool(NodeId)>& self_drawn_hit);
  NodeId last_wheel_hit{-1, -1}, last_wheel_taker{-1, -1};
  bool press_node(NodeId target, double t);
  bool step_node(NodeId target, int32_t delta, double t);
  void set_bar_insets(double top, double right, double bottom, double left);
  // Bring into view and clock readers on screen.
  bool bring_into_view();
  void request_reveal(int32_t scroll_slot, RevealRequest request);
  bool clock_readers_shown();
  bool readers_shown_at(double time);
  // Handles.
  View root_view() { return View::ref_at(*this, 0); }
  std::optional<View> view_of(NodeId id);

  // -- Records and handles --
  View new_node(int32_t parent, int32_t inherited_mark, const std::source_location* loc);
  void flush_detached();
  // -- Building over a kept subtree --
  // The child about to be made under parent, when a node built over keeps an old one for it:
  // the next old child, made at the same place and holding nothing a plain build would not
  // make again; -1 when none. Old children that may not be kept are let go on the way.
  int32_t take_kept_child(int32_t parent, bool mounted, int32_t inherited_mark,
                          const std::source_location& loc);
  // Runs the builder again over the node in slot, which keeps its handle, slot and layout
  // node: what its last life made (bindings, scope, disposers) is let go and made anew, its
  // children are matched with the old ones, and only when its style, paint or words came out
  // different is it marked for layout and repaint. part: its builder is a structure part.
  View build_kept(int32_t slot, FnRef<void(View)> builder, bool part);
  // Holds nothing but what a builder's plain setters write and the tree's own bookkeeping.
  bool keepable(int32_t slot) const;
  // Whether host's child made at loc may be built over in place of a removal and a new mount.
  bool can_build_over(View host, View child, const std::source_location& loc) const;
  struct OverFrame {
    int32_t parent{-1};
    std::vector<int32_t> old;  // the children before the builder ran again
    size_t next{0};            // the first old child not taken yet
    bool changed{false};       // an old child was let go while the builder ran
  };
  std::vector<OverFrame> over_frames;  // innermost last
  std::vector<std::vector<int32_t>> over_spare;
  int32_t marks_held_count{0};
  // Inline: every walk over the tree asks these once a node.
  bool is_live(NodeId id) const {
    if (id.slot < 0 || id.slot >= size()) return false;
    const Node& n = nodes[static_cast<size_t>(id.slot)];
    return n.alive && n.generation == id.generation;
  }
  Node& node(int32_t slot) {  // a slot outside the table stops the program
    if (slot < 0 || slot >= size()) [[unlikely]]
      slot_outside("node", slot);
    return nodes[static_cast<size_t>(slot)];
  }
  const Node& node(int32_t slot) const {
    if (slot < 0 || slot >= size()) [[unlikely]]
      slot_outside("node", slot);
    return nodes[static_cast<size_t>(slot)];
  }
  [[noreturn]] static void slot_outside(const char* what, int32_t slot);
  int32_t size() const { return static_cast<int32_t>(nodes.size()); }
  std::vector<int32_t> children_of(int32_t slot) const;
  std::vector<int32_t> children_flat(int32_t slot) const;
  int32_t retained_row_of(NodeId id) const;
  bool has_shown_child(NodeId id) const;
  int32_t paint_flag_of(NodeId id) const;
  bool holds(NodeId a, NodeId b) const;
  bool is_inside(int32_t a, int32_t b) const;
  bool is_root_path(int32_t slot) const;
  int32_t parent_skipping(int32_t slot) const;
  void clear_all();
  const EffectScope& owner_of(int32_t slot);

  // -- Changes (least forms of the frame pipeline's bookkeeping) --
  void note_dirty_time();
  void note_structure_change(int32_t slot);  // -1: the whole structure
  void note_removed(int32_t slot, int32_t generation, int32_t parent);
  void attach_child(int32_t parent, int32_t child);
  void relink_layout(int32_t slot);
  // Recomputes how far the node's text may give way (NaN: not at all, -1: by its content)
  // and marks layout when that changed; the subtree form restyles its affected children.
  // Inside a build the node is listed and worked out once, as the outermost build ends.
  void restyle_node(int32_t slot);
  void restyle_now(int32_t slot);
  void run_pending_restyles();
  void settle_restyle(int32_t slot);
  void restyle_subtree(int32_t slot);
  double text_allowance_of(int32_t slot) const;
  void schedule_frame();
  void mark_repaint(int32_t slot);
  // The same mark, told whether the write was of the ground alone.
  void mark_repaint_as(int32_t slot, bool ground_only);
  // The next repaint mark of this slot comes from a write of its ground colour alone.
  void note_ground_write(int32_t slot) { ground_write_slot = slot; }
  // Whether every repaint mark of the node since the last take wrote its ground colour alone
  // (1), something else (2) or nothing was marked (0); the marks start again from 0.
  uint8_t take_repaint_change(int32_t slot);
  int32_t ground_write_slot{-1};
  // A node was given a scale origin taken from its words: until then no mark walks up to
  // find one.
  bool text_origins_seen{false};
  void mark_placing(int32_t slot);
  // A node's scroll offset changed: the pointer signals and the nodes whose placing follows
  // a box it holds catch up, and the window host is told.
  void scroll_moved(int32_t slot);
  std::function<void(NodeId)> scroll_moved_hook;
  double now() const { return event_time >= 0 ? event_time : timers_time; }
  // Runs fn as one change of the tree: inside a batch, run depth raised; a nonzero
  // answer asks for a frame.
  void run_change(const std::function<int32_t()>& fn);
  // Runs fn as a build: layout relinks asked for meanwhile run once the outermost ends.
  void building(const std::function<void()>& fn);
  void run_pending_relinks();
  // Ends the plain leaves that are due at t (the timer pass's node-bound entries).
  void end_due_leaves(double t);

  // -- Pre-order tables --
  void renumber();
  void renumber_all(int32_t slot, int32_t parent_pos, int32_t row_of);
  void renumber_subtree(int32_t slot);
  void number_subtree(int32_t slot, int32_t parent_pos, int32_t row_of, int32_t base,
                      int32_t old_end);
  bool is_numbered(int32_t slot) const;
  int32_t order_compare(int32_t a, int32_t b) const;
  // Patches the tables in place for a few added and removed nodes; false asks for more.
  bool renumber_incremental();
  std::optional<std::pair<int32_t, int32_t>> insert_position(int32_t slot);
  void move_numbered_range(int32_t first, int32_t stop, int32_t step, int32_t delta,
                           int32_t old_end);

  // -- Geometry --
  bool contains(NodeId a, NodeId b) const;
  std::optional<int32_t> subtree_end_of(int32_t slot) const;
  std::optional<Point> origin_of(NodeId id) const;
  PlacedBox window_rect(int32_t slot, bool with_drawn_off) const;
  PlacedBox rect_of(int32_t slot, bool with_drawn_off) const {
    return window_rect(slot, with_drawn_off);
  }
  std::optional<PlacedBox> words_rect(NodeId id) const;
  Point scale_anchor(int32_t slot, double width, double height);
  using PlacedVisitor = std::function<bool(int32_t pos, const PaintedRecord&, double x, double y,
                                           double alpha, double scale, double ux, double uy)>;
  using PaintFilter = std::function<bool(const PaintedRecord&)>;
  void walk_placed(const PlacedVisitor& visitor, const PaintFilter* subtree_filter,
                   const PaintFilter* offset_filter, int32_t cache_tag, bool interactive_only);

  // -- Invalidation and upkeep --
  void mark_layout(int32_t slot);
  void fix_targets_after_structure();
  void wake_passed(double t);
  void schedule_at(double t);
  void schedule_timer_frame(bool later);
  void set_pointer(double x, double y);
  void clear_pointer();
  void trace_end(const char* name, double start);
  double trace_now() const;
  bool in_row_layout(int32_t slot) const;
  int32_t inherited_from_map(int32_t slot) const;
  int32_t layers_stamp() const;
  String node_label(int32_t slot) const;
  void drop_timer(const std::shared_ptr<int32_t>& cell);
  void add_node_timer(NodeId id);
  void collect_post_order(int32_t slot, const std::function<bool(int32_t)>& pred,
                          std::vector<int32_t>& out) const;
  bool parent_lays_along_row(View v) const;

  // -- Words box and extents --
  WordsBox lay_words_bounds(int32_t slot, bool text_mode, int32_t& out_kind);
  void children_extent(int32_t slot, double y0, double& min_cell, double& max_cell) const;

 private:
  void number_into(int32_t slot, int32_t parent_pos, int32_t row_of, int32_t base, int32_t old_end,
                   bool reuse, bool into_scratch);

 public:
  // The last steps of an immediate removal of one node (its subtree already went).
  void release_removed(int32_t slot);

  // -- Pointer events and targets --
  NodeId pressed_node;
  std::vector<int32_t> pressed_pointers;
  std::unordered_map<int32_t, std::pair<VelocityTracker, VelocityTracker>> velocity_trackers;
  NodeId hover_candidate;
  bool pointer_batch{false};
  // A pointer event runs without the tree settled first (a run of coalesced moves).
  bool in_pointer_event{false};
  bool pointer_run_moved{false};
  std::vector<int32_t> removal_stack;
  std::vector<NodeId> hover_watchers;
  std::function<void()> pointer_run_dispose;
  std::function<void(const HitTarget&)> pointer_target_callback;
  bool pointer_event_at(NodeId id, int32_t phase, double x, double y, double t, int32_t pointer,
                        const std::vector<std::array<double, 3>>& samples);
  void set_press_target(NodeId id);
  bool release_press(NodeId id);
  std::vector<int32_t> take_pressed_pointers();
  void drop_press_target_in(int32_t slot);
  void set_hover_target(NodeId id);
  bool hover_inside(int32_t slot) const;
  NodeId pointer_ancestor_of(int32_t slot);
  NodeId hover_receiver(const HitTarget& candidate) const;
  VelocityPair track_velocity(int32_t pointer, bool reset,
                              const std::vector<std::array<double, 3>>& samples, double t, double x,
                              double y, bool release);
  bool activate_at(NodeId id, double t);
  bool exposed(int32_t slot) const;
  // Stores the pointer and keeps the hover target and target callback up to date: once now,
  // and again whenever what the hit test read changes.
  void track_pointer(double x, double y, std::function<void(const HitTarget&)> target_callback);
  bool pointer_present() const { return pointer_known && pointer_x >= 0 && pointer_y >= 0; }

  // -- Hit testing and point queries --
  std::function<HitTarget(const HitTarget&, const std::vector<HitTarget>&, double, double)>
      hit_chooser;
  std::function<std::optional<int32_t>(NodeId, double, double)> self_drawn_hook;
  Signal<double> touch_tolerance_signal{0.0};
  using EachPlaced = std::function<void(int32_t slot, const PaintedRecord&, double x, double y,
                                        double alpha, double scale)>;
  void each_placed(const EachPlaced& visitor, bool interactive_only);
  void each_placed_all(const EachPlaced& visitor) { each_placed(visitor, false); }
  bool hit_box(int32_t slot, double w, double h, double x, double y, double scale, double px,
               double py, double time, bool tracked);
  bool hit_node(int32_t slot, double u, double v, double w, double h, double time);
  std::vector<Rect> hit_rects(int32_t slot, double w, double h, double time);
  std::optional<std::vector<BoundsBox>> hit_rects_in_window(int32_t slot, double x, double y,
                                                            double w, double h, double scale);
  PointHit hit_test(double x, double y, bool tracked);
  std::vector<RouteEntry> route_pointer(double x, double y, std::optional<NodeId> forced,
                                        const std::function<bool(NodeId)>& takes_self_drawn);
  int32_t layer_at(double x, double y);
  bool can_use(NodeId id) const;
  bool see_through(int32_t slot) const;
  bool holds_self_drawn(int32_t slot) const;
  std::optional<NodeId> self_drawn_id() const;
  bool owned_by(NodeId a, NodeId b) const;
  NodeId hover_candidate_at(double x, double y);
  bool crosses_boundary(NodeId a, NodeId b) const;
  double touch_tolerance() const { return touch_tolerance_signal.untracked(); }
  int32_t over_all_root(NodeId id) const;
  void collect_touch_candidate(int32_t slot, double w, double h, double x, double y, double scale,
                               double px, double py, double tolerance, int32_t ordinal,
                               std::vector<TouchCandidate>& out);
  HitTarget refine_touch_target(const HitTarget& target, int32_t ordinal, const BoundsBox& rect,
                                const std::vector<TouchCandidate>& candidates, double px, double py,
                                double tolerance, int32_t occluder);
  std::vector<PaintedRecord> placed_records();

  // -- Node geometry --
  int32_t catch_up_layout{1};
  BoundsBox input_bounds(NodeId id) const;
  BoundsBox clip_bounds(NodeId id) const;
  Point own_offset(const Node& n) const;
  Point moved_by_offset(const Node& n) const;
  std::optional<Point> moved_by_at(NodeId id, double time) const;
  // A node's ride slot: its own slot while it has a moved_by offset, -1 when it is dead or has
  // none. The moment until which the ride needs frames is told by whoever moves it; none when
  // not told, or for a node no longer there or no longer riding.
  std::unordered_map<int32_t, ClockReader> ride_ends;
  int32_t ride_slot_of(NodeId id) const;
  std::optional<double> ride_end_at(int32_t ride_slot) const;
  void set_ride_end(NodeId id, double end_ms);
  double offset_to_scroll_parent(int32_t slot) const;
  void lay_out_pending_now();
  std::pair<double, double> window_size() const {
    return {width_signal.untracked(), height_signal.untracked()};
  }
  void snap_to_pixels_at(int32_t slot);
  std::function<void()> scroll_path_of(NodeId id) const;

  // -- Layers, modal roots and reach --
  bool is_leaving(int32_t slot) const;
  bool id_is_leaving(NodeId id) const { return is_live(id) && is_leaving(id.slot); }
  bool inside_marked(int32_t slot) const;
  bool inside_inert(int32_t slot) const;
  bool live_and_settled(NodeId id) const { return is_live(id) && !inside_inert(id.slot); }
  bool live_and_reachable(NodeId id) const { return is_live(id) && !is_blocked(id.slot); }
  bool is_blocked(int32_t slot) const;
  int32_t nearest_container(int32_t slot) const;
  int32_t layer_root(int32_t slot) const;
  int32_t layer_of(int32_t slot) const;
  int32_t layer_of_id(NodeId id) const { return is_live(id) ? layer_of(id.slot) : -1; }
  bool is_layer_root(NodeId id) const { return is_live(id) && layer_root(id.slot) == id.slot; }
  // The topmost open modal root; the layer number of the top modal layer derives from it.
  std::optional<NodeId> top_modal() const;
  int32_t top_modal_layer() const;
  bool in_top_layer(int32_t slot, bool stamp_test) const;
  bool in_top_layer_of(NodeId id) const { return is_live(id) && in_top_layer(id.slot, false); }
  bool top_layer_shown(NodeId id) const { return is_live(id) && in_top_layer(id.slot, true); }
  bool is_presented(NodeId id);
  std::optional<std::vector<int32_t>> list_index_path(int32_t slot) const;
  bool paints_above(NodeId a, NodeId b) const;

  // -- Read-outs for the window host and the driver --
  double turn_of(NodeId id) const { return is_live(id) ? node(id.slot).paint.turn : 0; }
  int32_t turn_kind_of(NodeId id) const { return is_live(id) ? node(id.slot).paint.turn_kind : 0; }
  // The overscroll stretch (signed by its side, and the amount); (0, 0) for a dead id.
  std::pair<double, double> stretch_of(NodeId id) const {
    return is_live(id) ? node(id.slot).paint.stretch : std::pair<double, double>{0, 0};
  }
  // The edge fades, shared; the one all-zero record for a dead id.
  const std::array<double, 4>& fades_of(NodeId id) const;
  bool is_scroll_content(NodeId id) const;
  bool in_scroll_content(NodeId id) const;
  int32_t paint_descendant_count(NodeId id) const;
  std::vector<BoundsBox> own_input_region(NodeId id);
  std::vector<BoundsBox> input_regions_above(NodeId id);
  bool input_free_at(NodeId id, const std::function<bool(int32_t slot)>& host_interactive);
  void with_pointer_batch(const std::function<void()>& fn);
  void set_change_hook(std::function<void()> fn) { change_listener = std::move(fn); }
  // The window host's per-node record table and flag table, as it lets the tree read them
  // (installed with the tree): a node's record there (none when the table is empty), and its
  // flag (0 when absent). A dead id answers none and 0.
  std::function<std::shared_ptr<void>(NodeId)> side_entry_reader;
  std::function<int32_t(NodeId)> side_flag_reader;
  std::shared_ptr<void> side_entry_of(NodeId id) const;
  int32_t side_flag_of(NodeId id) const;

  // -- Value watches and development checks --
  int32_t live_watches{0};
  StrictCheck& strict_check_for();
  bool takes_secondary_press(const Node& n) const {
    return static_cast<bool>(n.cold_read().secondary_press_handler);
  }

  // -- Post passes and pointer signals --
  std::vector<PlacedEvent> placed_events;
  std::vector<int32_t> moved_by_followers;
  void after_structure_change();
  void after_visibility_change();
  void run_placed_events();
  void queue_after_frame_event(NodeId target,
                               std::function<std::optional<std::pair<double, double>>()> handler,
                               std::optional<NodeId> other);
  bool update_pointer_signals();
  bool update_edge_zone_signals();
  std::optional<int32_t> edge_zone_under_pointer();
  bool pointer_over_node(int32_t slot) const;
  void publish_moved_offsets();
  void after_change();
  void note_frame_done(bool check);
  void check_pointer_signals();
  void refresh_pointer_state();
  void catch_up_pointer_signals();
  bool pointer_work_waiting() const;
  // -- Structure children: child order, mounting, leaves, removal --
  bool insert_layout_child(int32_t slot);
  LayoutNode* layout_before(int32_t slot);
  LayoutNode* last_layout_node(int32_t slot);
  bool spend_layout_edit();
  bool detach_layout_child(int32_t slot, LayoutNode* layout);
  void note_children_changed(int32_t slot);
  void note_added(int32_t slot, int32_t parent);
  void mount_up(int32_t slot);
  void collect_affected(int32_t slot, std::vector<int32_t>& out) const;
  std::vector<int32_t> root_children_flat() const;
  bool has_one_entry(int32_t slot) const;
  bool in_column_flow(int32_t slot) const;
  bool hidden_from_layout(int32_t slot) const;
  bool takes_place(int32_t slot) const;
  bool adjacent_in_parent(int32_t parent, int32_t a, int32_t b) const;
  std::optional<SwapRecord> take_swap_record(View v, int32_t kind);
  bool presence_moves_layout(int32_t slot) const;
  double presence_at(int32_t slot, double t);
  bool begin_transition(View parent, View child, double from, double to, bool settle, bool snap,
                        bool keep = false);
  void settle_transition(View child);
  void fire_pending_hook();
  void note_state_read(int32_t bits);
  double peek_clock() const;
  // How far the node's own text is pushed down inside its box, while that matters: above 0,
  // with at least one live child beside the text.
  std::optional<double> own_text_offset(int32_t slot) const;
  std::optional<double> own_text_offset_of(NodeId id) const;
  void note_child_made();
  // Left, right or their midpoint, by where the node sits in its enclosing column box.
  double lean_side(int32_t slot, double left, double right) const;
  bool reads_scroll_bar(NodeId id) const;
  bool scroll_bar_registered(NodeId id) const;
  void set_after_structure_hook(std::function<void()> fn) { structure_done = std::move(fn); }
  std::vector<NodeId> take_moved_parents();
  void bump_over_all_version();
  std::vector<NodeId> take_removed_ids();
  bool time_watched() const;
  // The layout side of nodes: the layout child list made to match the children again, the
  // viewport value that some nodes follow, and one child laid out inside its parent.
  void rebuild_layout_children(int32_t slot);
  void set_viewport_value(double value,
                          const std::source_location& loc = std::source_location::current());
  uint32_t relayout_child(int32_t parent, int32_t slot);
  void plan_moves_after_layout(int32_t container, const std::shared_ptr<MoveGroup>& group,
                               const std::shared_ptr<std::vector<View>>& views) {
    plan_moves(container, group, views, true);
  }
  // Painted nodes the filter accepts (by their trace records) with their order ancestors.
  struct PaintedEntry {
    NodeId id;
    double x{0}, y{0}, width{0}, height{0};
    int32_t parent{-1};  // index of the nearest listed ancestor's entry
    bool pressable{false};
  };
  std::vector<PaintedEntry> painted_list(const std::function<bool(const void*)>& filter);
  // The driver's list of painted nodes (every node with a trace record), kept while the
  // structure, placing changes, order length and layouts it was made with stand and each
  // listed node takes presses as it did; none is kept while renumbering or handovers run.
  const std::vector<PaintedEntry>& driver_list();
  std::vector<PaintedEntry> driver_entries;
  std::array<int64_t, 4> driver_counts{-1, -1, -1, -1};
  int32_t driver_rebuilds{0};
  void set_layer_stamp_source(std::function<int32_t()> fn) { layer_stamp_fn = std::move(fn); }
  void set_pointer_hook(std::function<void(NodeId)> fn) { pointer_hook = std::move(fn); }
  void set_tracer(std::function<double(const char*, double)> now,
                  std::function<void(const char*, double)> record) {
    tracer_now = std::move(now);
    tracer_record = std::move(record);
  }
  std::vector<SwapRecord> swap_list;
  // Closes the running one-shot pointer watch when the tree drops structure.
  std::function<void()> pending_hook;
  int32_t drop_counter{0};
  // Whether motion is reduced: asked untracked before a transition starts or a child leaves
  // in place.
  std::function<bool()> transitions_off;
  void set_reduce_motion_query(std::function<bool()> query) { transitions_off = std::move(query); }
  // Set while removals of one timer pass run: parents' child lists are compacted and
  // their layout children relinked once at the end, and freed slots wait for it.
  int32_t bulk_removal_depth{0};
  std::vector<int32_t> bulk_parents, bulk_freed;
  void end_bulk_removal();
  std::vector<std::pair<double, size_t>> timer_batch_order;
  std::vector<TimerEntry> timer_batch;
  // Focus kind, input list, pending hold and press hooks, made on first use.
  std::shared_ptr<TreeExtra> extra;
  // The window's answers: whether its last frame puts a point on a node (a press there
  // reaches it), and the step run after each tick with the tick's time.
  std::function<bool(NodeId, double, double)> point_hits_hook;
  std::function<void(double)> build_hook;
  bool build_hook_running{false};
  void set_build_hook(std::function<void(double)> fn) { build_hook = std::move(fn); }
  // Taps the window's pointer dispatch counted on this tree, raised by one per tap as an
  // outside event at its time; read tracked by what follows taps.
  Signal<int32_t> tap_count{0};
  void note_tap(double t);
};

// Whether path a lists a node stacked above the one of path b.
bool path_after(const std::vector<int32_t>& a, const std::vector<int32_t>& b);
// The node is a hover candidate.
bool wants_hover(const Node& n);
// The node paints over what lies below its box.
bool blocks_below(const Node& n, double alpha);
// The velocity of a drag event's snapshots, (0, 0) without them.
std::pair<double, double> drag_release_velocity(const DragEvent& e);
// Bit 1: a getter read pointer state (hover or press); bit 2: focus state.
int32_t& state_read_mask();
// Wraps a ground getter so each run records on the node which state it read.
std::function<uint32_t()> ground_read_mask(View v, std::function<uint32_t()> getter);

// What a leaving subtree owns is let go, and taken back when the leave is cancelled.
void dispose_node_tree(Tree& tree, int32_t slot);
void revive_node_tree(Tree& tree, int32_t slot);
// true when order equals children except for entries of fresh, which may stand anywhere.
bool order_only_inserts(const std::vector<int32_t>& children, const std::vector<int32_t>& order,
                        const std::vector<int32_t>& fresh);

// Inline: every setter and builder step starts here.
inline Node* node_from_handle(const View& v) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return nullptr;
  return &v.tree->nodes[static_cast<size_t>(v.slot)];
}
// The rest of an easing curve from progress p (eased e) on, stretched back to [0, 1].
std::function<double(double)> tail_easing(std::function<double(double)> curve, double p, double e);
// The velocity between two pointer samples, per ms; a zero span counts as 0.000001 ms.
Point pointer_velocity(double x1, double y1, double x2, double y2, double span);
bool node_alive(const View& v);

// A rule breach that content or input can cause: reported once, raised (as RuleBreach)
// only in the strict mode.
struct RuleBreach : std::runtime_error {
  using std::runtime_error::runtime_error;
};
void report_rule(const std::string& message);
void set_rule_hook(std::function<void(const std::string&)> hook);
void set_strict_rules(bool on);
// Forgets which rules were reported, so each is reported again once (a test's reset).
void forget_reported_rules();

inline std::optional<View> if_alive(const std::optional<View>& v) {
  if (v && node_alive(*v)) return v;
  return std::nullopt;
}

double floor_to_100(double x);
double clamp(double x, double lo, double hi);
const std::array<double, 101>& fling_curve_table();
bool rect_equal(const std::array<double, 4>& a, const std::array<double, 4>& b);
uint32_t blend_ground(uint32_t ground, uint32_t over);

// Raises a counter for the scope and lowers it on the way out, also when a strict-mode
// breach throws through it.
struct DepthGuard {
  int32_t& depth;
  explicit DepthGuard(int32_t& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};
template <class T>
struct SetFor {
  T& cell;
  T saved;
  SetFor(T& c, T v) : cell(c), saved(c) { cell = v; }
  ~SetFor() { cell = saved; }
  SetFor(const SetFor&) = delete;
  SetFor& operator=(const SetFor&) = delete;
};

}  // namespace ulra
