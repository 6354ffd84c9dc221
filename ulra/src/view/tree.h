#pragma once
// The per-window view tree: the flat node table with its free-slot stack, handles, the
// pre-order tables, the placed-walk pool and the bookkeeping the structure builders use.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <unordered_map>
#include <vector>

#include "view/node.h"

namespace ulra {

struct Tree;

// The handle app code holds. A dead View has slot -1 and generation -1.
struct View {
  Tree* tree{nullptr};
  int32_t slot{-1};
  int32_t generation{-1};

  NodeId id() const { return NodeId{slot, generation}; }
  static View ref_at(Tree& tree, int32_t slot);
  static View dead(Tree* tree) { return View{tree, -1, -1}; }

  // Structure builders (the keyed list, the typed pick and watch are in view/builders.h).
  View child(const std::function<void(View)>& builder, const char16_t* name = nullptr,
             bool own_scale = false,
             const std::source_location& loc = std::source_location::current()) const;
  View child_mounted(const std::function<void(View)>& builder,
                     const std::source_location& loc = std::source_location::current()) const;
  View structure_child(const std::source_location& loc = std::source_location::current()) const;
  void adopt(View node) const;
  void discard() const;
  void remove() const;
  View on_gone(std::function<void()> fn) const;
  std::function<void()> on_gone_cancelable(std::function<void()> fn) const;
  // Runs fn untracked with the node's scope as the current owner.
  void owns(const std::function<void()>& fn) const;
  void end_drag() const;
  // Least forms of the leave machinery the builders need.
  bool drop_child(View child, double duration, bool plain) const;
  void cancel_leave() const;
  void apply_child_order(const std::vector<int32_t>& order,
                         const std::vector<int32_t>& fresh) const;
  void check_along_row(bool along_row, bool at_once, const char* name,
                       const std::source_location& loc) const;
  // The node's window rectangle, when it is alive and attached under the root.
  std::optional<Rect> visible_rect() const;
};

struct TreeStats {
  int64_t nodes_made{0};
  int64_t nodes_released{0};
  int64_t reconciles{0};
  int64_t numbered{0};
  int64_t toggles{0};
  int64_t words_bounds_passes{0};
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
  int32_t kind{1};  // 0 node-bound, 1 to 3 closures with a live cell
  NodeId node;
  double due{-1};
  std::shared_ptr<int32_t> live;
  std::function<void()> run;
  int32_t number{0};
};

struct PendingChange {
  int32_t slot, generation, parent;
};

struct Tree {
  Tree();
  // Removes every node first, so gone closures and scopes end while the tree exists.
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // Node table: slot i holds the node of slot i; slot 0 is the root. Never shrinks, and a
  // deque keeps references to nodes valid while the table grows.
  std::deque<Node> nodes;
  std::vector<int32_t> free_slots;
  std::vector<NodeId> detached;
  std::vector<NodeId> released_ids;
  bool tracing{false};
  TreeStats stats;
  uint32_t structure_counter_a{0}, structure_counter_b{0};
  uint32_t placement_count{0};
  uint32_t repaint_count{0};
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

  // Geometry.
  double pixel_scale{0};
  double viewport_value{0};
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
  double last_frame_time{0};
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
  double latest_wake{-1};
  bool wake_passed_flag{false};
  double wake_passed_time{-1};
  bool has_time_listeners{false};
  double time_listeners_pending{-1};
  std::vector<TimerEntry> timers;
  int32_t next_timer_number{0};

  // Maps of slot to values kept by other parts.
  std::unordered_map<int32_t, String> labels;
  std::unordered_map<int32_t, int32_t> container_map;
  std::vector<int32_t> container_set;
  int32_t layer_stamp{0};
  std::function<int32_t()> layer_stamp_fn;

  // Tracer: now(name, start) and record(name, elapsed).
  std::function<double(const char*, double)> tracer_now;
  std::function<void(const char*, double)> tracer_record;
  int32_t timing_depth{0};

  // -- Records and handles --
  View new_node(int32_t parent, int32_t inherited_mark, const std::source_location* loc);
  void flush_detached();
  bool is_live(NodeId id) const;
  Node& node(int32_t slot);  // a slot outside the table stops the program
  const Node& node(int32_t slot) const;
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
  void restyle_node(int32_t slot) { (void)slot; }
  void schedule_frame();
  void mark_repaint(int32_t slot);
  void mark_placing(int32_t slot);
  double now() const { return event_time >= 0 ? event_time : last_frame_time; }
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
  bool apply_pending_in_place() { return false; }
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
  double text_line_anchor(int32_t slot, double left, double right) const;
  using PlacedVisitor = std::function<bool(int32_t pos, const PaintedRecord&, double x, double y,
                                           double alpha, double scale, double ux, double uy)>;
  using PaintFilter = std::function<bool(const PaintedRecord&)>;
  void walk_placed(const PlacedVisitor& visitor, const PaintFilter* subtree_filter,
                   const PaintFilter* offset_filter, int32_t cache_tag, bool interactive_only);

  // -- Invalidation and upkeep --
  void mark_layout(int32_t slot);
  void invalidate_content_origins(int32_t slot);
  void fix_targets_after_structure();
  void wake_passed(double t);
  void schedule_at(double t);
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
};

Node* node_from_handle(const View& v);
bool node_alive(const View& v);

// A rule breach that content or input can cause: reported once, raised only in the
// strict mode.
void report_rule(const std::string& message);
void set_rule_hook(std::function<void(const std::string&)> hook);
void set_strict_rules(bool on);

}  // namespace ulra
