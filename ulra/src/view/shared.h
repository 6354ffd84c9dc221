// Shared keyed nodes: a keyed node let go in one change and a node made with the same key
// in that change form a pair, and the made node flies from the let-go node's box to its own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "signals/signal.h"
#include "view/tree.h"

namespace ulra {

// Elapsed ms -> progress; the shared-node code uses only the progress.
using SharedCurve = std::function<double(double)>;
struct SharedTiming {
  double duration{0};
  SharedCurve curve;
};
// Distance -> timing; compared by identity where ways are shared.
using SharedWay = std::shared_ptr<const std::function<SharedTiming(double)>>;
using BoxDistance = std::function<double(const Rect&, const Rect&)>;

struct Overhang {
  double left{0}, top{0}, right{0}, bottom{0};
  bool operator==(const Overhang&) const = default;
};

// The visible band of a scrolling ancestor.
struct Band {
  double top{0}, bottom{0};
  bool operator==(const Band&) const = default;
};

struct HandoverPaint {
  uint32_t ground{0};
  Edge line;
  std::array<double, 4> radii{0, 0, 0, 0};
  uint32_t ink{0};
  double hold{0};  // fraction of the handover during which the paint stays at this end
};

// What a route's path closures are asked about.
struct PathRequest {
  Rect from, to;
  bool forward{false};
  std::optional<Band> scroll_band;
};
struct SharedPath {
  std::function<double(const PathRequest&)> distance;
  std::function<Rect(const PathRequest&, double)> path;
  std::function<double(const PathRequest&, double)> clip_weight;
  std::function<bool(const PathRequest&, double)> predicate;
};

// Values of the anchor's paint record that stand in for the moving node's own while it flies.
struct PaintOverrides {
  bool clips{false};
  std::shared_ptr<void> gradient;
  bool covers{false};
};

struct HandoverRoute {
  PaintOverrides paint_overrides;
  BoundsBox clip_box;
  BoundsBox clip_bounds;
  int32_t row_holder{-1};
  bool forward{false};
  std::optional<Band> scroll_band;
  std::shared_ptr<const SharedPath> path;
  PathRequest request;
};

struct BoxWayRecord {
  int32_t generation{-1};
  bool swaps{false};
  double stagger{0};
  BoxDistance distance;
  bool pending{false};
  std::function<void()> cancel;
};

struct LetGoEntry {
  std::string key;
  NodeId node;
  Rect box;
  HandoverPaint paint;
  NodeId root;
  bool leaving{false};
  std::optional<NodeId> scope;
  std::vector<NodeId> ancestors;
  Overhang overhang;
};

struct HeldLetGo {
  LetGoEntry entry;
  double time{0};
};

struct HandoverState {
  int32_t slot{-1};
  int32_t layer{-1};
  int32_t paint_parent{-1};
  bool swaps{false};
  double fade{1.0};
  bool outgoing{false};
  Overhang overhang;
  Rect delta;  // start box minus the moving node's own box: dx, dy, dw, dh
  double stagger{0};
  double remaining{1.0}, remaining_lag{1.0};
  std::optional<Rect> from_box;
  double alpha{1.0};
  HandoverPaint paint;
  std::shared_ptr<HandoverRoute> route;
  Point origin;
  std::optional<NodeId> scope;
  std::optional<BoundsBox> hook_value;
  // The node's paint record as it is drawn at this moment; made by each repaint.
  PaintRecord drawn;
  bool has_drawn{false};
};

using StartHook = std::function<std::optional<BoundsBox>(const Rect&)>;

struct SharedHandover {
  NodeId node;
  std::optional<NodeId> partner;
  double stagger{0};
  bool fades_in{false};
  std::function<std::optional<Rect>(const Rect&)> from_box;
  double start{0};
  double duration{0};
  SharedCurve curve;
  int32_t paint_parent{-1};
  int32_t paint_after{-1};
  std::function<void()> on_end;
  std::function<void()> end_timer;
  BoxDistance distance;
  bool leads{false};
  bool waiting{false};
  StartHook start_hook;
  bool solo{false};
};

// Told (start ms, end ms, progress at a time) when a handover that involves the node starts.
using HandoverListener = std::function<void(double, double, std::function<double(double)>)>;

// The shared-node fields of one node, valid while the slot keeps this generation.
struct SharedNodeFields {
  int32_t generation{-1};
  std::optional<std::string> key;
  SharedWay shared_way, move_way;
  std::shared_ptr<const SharedPath> path;
  bool anchor{false};
  bool no_takeover{false};
  bool handover_scope{false};
  bool handover_partner{false};
  bool taken_out{false};
  bool rides{false};  // placed on a flying ancestor (shared_place)
  HandoverListener on_handover;
};

// A box kept across one change so the node can move from where it was.
struct BoxWatch {
  NodeId node;
  std::function<std::optional<Rect>(const Rect&)> from_box;
  double stagger{0};
  bool from_clear{false};
  double hold{0};
  BoxDistance distance;
  bool moves{false};
  bool solo{false};
  StartHook start_hook;
  bool swaps{false};
};
using BoxPair = std::optional<std::pair<Rect, Rect>>;  // {from box, box now}

struct PlannedMotion {
  SharedWay way;
  NodeId node;
  SharedTiming timing;
};

// A scrolling ancestor as the shared-node code reads it: the slot it is bound to, whether it
// clips at all, and how much it hides at its leading and trailing ends.
struct SharedScrollRecord {
  int32_t bound_slot{-1};
  bool clip_off{false};
  std::function<double()> leading, trailing;
};
// A list as the shared-node code reads it: whether it ended, its holder, and the two scroll
// values whose difference is how far its rows slide.
struct SharedListRecord {
  bool ended{false};
  int32_t holder{-1};
  std::function<double()> scroll_a, scroll_b;
};

using GroupRunner = std::function<void(const SharedTiming&, bool first, bool pinned)>;
using TimingRunner = std::function<void(const SharedTiming&)>;

struct PostedReveal {
  View view;
  std::string key;
  double duration{0};
};

// The per-Tree side record. The Tree owns it; the registry only looks it up, so a Tree
// torn down any way takes its record with it.
struct SharedState {
  Tree* tree{nullptr};
  std::unordered_map<int32_t, SharedNodeFields> fields;
  std::unordered_map<int32_t, GroupRunner> group_runners;
  std::unordered_map<int32_t, std::function<double(View, double)>> progress_maps;
  std::unordered_map<int32_t, double> timed_starts;
  std::unordered_map<int32_t, std::pair<double, bool>> synced_starts;
  std::unordered_map<int32_t, std::pair<int32_t, Signal<int32_t>>> versions;
  std::unordered_map<int32_t, int32_t> pick_nodes;
  std::unordered_map<int32_t, BoxWayRecord> box_ways;
  std::vector<HeldLetGo> held;
  std::unordered_map<int32_t, int32_t> busy_slots;
  // Kept with the Tree's other shared-node lists.
  std::unordered_map<std::string, int32_t> key_counts, plain_counts;
  std::unordered_map<std::string, std::vector<int32_t>> anchor_slots;
  std::vector<LetGoEntry> let_go;
  std::vector<NodeId> made_shared;
  size_t made_prune_at{64};
  std::vector<BoxWatch> box_watch;
  std::vector<std::shared_ptr<SharedHandover>> handovers;
  std::vector<PostedReveal> posted;
  std::function<void(const std::string&, double)> row_reveal;
  std::unordered_map<int32_t, TimingRunner> timed_group_runners;
  std::unordered_map<int32_t, TimingRunner> box_motion_listeners;
  std::unordered_map<int32_t, int32_t> group_members;  // member slot -> group root slot
  std::unordered_map<int32_t, std::optional<SharedTiming>> box_timings;
  std::unordered_map<int32_t, SharedScrollRecord> scroll_records;
  std::unordered_map<int32_t, SharedListRecord> list_records;
  std::unordered_map<int32_t, std::pair<int32_t, int32_t>> list_rows;  // slot -> {gen, index}
  int32_t handover_paint_changes{0};
  // Island nodes the Tree holds (kept by whoever keeps them): while there are any, a single
  // handover waits for the host step after a frame to read its final boxes.
  int32_t island_nodes{0};
  bool host_step_queued{false};
};

// Bits of Tree::settle_pending.
inline constexpr int32_t settle_captured = 1;  // a let-go node was captured
inline constexpr int32_t settle_prune = 2;     // the made list grew: drop its dead entries

inline constexpr double handover_start_window = 100;
inline constexpr double handover_still = 0.5;

SharedState& shared_state(Tree& tree);
// The record when the Tree has one; never makes one.
SharedState* find_shared_state(const Tree& tree);
// How many live records the registry finds (expired ones are dropped on the way).
size_t shared_registry_size();
bool shared_in_use(Tree& tree);
const SharedNodeFields* shared_fields(const Tree& tree, int32_t slot);
SharedNodeFields& shared_fields_for(Tree& tree, int32_t slot);
void note_pick_node(Tree& tree, int32_t slot);
// The node's handover version, made on first read; tracked.
int32_t handover_version(View v);
void bump_handover_version(Tree& tree, int32_t slot);
// The enter or leave progress of a node, mapped by the nearest ancestor's progress map.
double map_shared_progress(Tree& tree, View v, double progress);

// The key setter: stores and counts the key and lists the node as made in this change.
View set_shared_key(View v, std::string key);
View set_shared_way(View v, SharedWay way);
View set_move_way(View v, SharedWay way);
View set_shared_path(View v, std::shared_ptr<const SharedPath> path);
View set_shared_anchor(View v, bool anchor);
View set_shared_no_takeover(View v, bool on);
View set_handover_scope(View v, bool on);
View set_on_handover(View v, HandoverListener fn);
View set_rides_handover(View v, bool on);
View set_box_way(View v, BoxWayRecord record);
View set_scroll_record(View v, SharedScrollRecord record);
View set_list_record(View v, SharedListRecord record);
View set_list_row(View v, int32_t index);
void set_group_runner(View v, GroupRunner runner);
void set_progress_map(View v, std::function<double(View, double)> map);
void set_box_motion_listener(View v, TimingRunner listener);
void set_row_reveal_hook(Tree& tree, std::function<void(const std::string&, double)> hook);

void count_shared_key(Tree& tree, int32_t slot, const std::string& key, int32_t amount);
void clear_shared_fields(Tree& tree, int32_t slot);
void collect_shared(const Tree& tree, int32_t slot, std::vector<int32_t>& out);
std::vector<int32_t> shown_shared_within(const Tree& tree, View v);
std::vector<NodeId> ancestor_ids(const Tree& tree, int32_t slot);
bool capture_let_go(Tree& tree, const std::vector<int32_t>& slots, NodeId root, bool leaving);
// True when the removal was taken over: the child was detached and kept for a handover.
bool let_go_on_remove(Tree& tree, View parent, View child);
void let_go_on_leave(Tree& tree, View child);
void drop_held_let_go(Tree& tree);
std::optional<BoxWayRecord> pending_box_way(const Tree& tree, int32_t slot);
bool shared_key_busy(const Tree& tree, int32_t slot);
void note_anchor_holders(Tree& tree, const std::string& key);

void settle_shared_now(Tree& tree);
// Ends every outermost change: one flag test when nothing was captured.
inline void settle_shared(Tree& tree) {
  if (tree.settle_pending == 0) return;
  settle_shared_now(tree);
}
// How often the pass went past its flag, and the let-go and made nodes it looked at.
struct SettleCounts {
  int64_t passes{0}, visits{0};
};
SettleCounts& settle_counts();

// Anchors and the boxes they are seen in.
std::optional<int32_t> visible_anchor(const Tree& tree, const std::string& key);
BoundsBox scroll_clipped_box(const Tree& tree, int32_t slot);
std::optional<Band> scroll_band_above(const Tree& tree, int32_t slot);
bool slot_in_scroll(const Tree& tree, int32_t slot, const SharedScrollRecord& record);
bool replaces_in_place(const Tree& tree, const LetGoEntry& entry, int32_t made_slot);

// Pair handover: the made node takes over from the let-go node; answers the partner.
std::optional<NodeId> shared_rehome(Tree& tree, const LetGoEntry& entry, NodeId made,
                                    const std::vector<PlannedMotion>& motions = {});
void finish_handover(Tree& tree, const std::shared_ptr<SharedHandover>& h);
std::shared_ptr<SharedHandover> handover_of(const Tree& tree, int32_t slot);
std::optional<NodeId> scope_of(const Tree& tree, int32_t slot);
// The paint parent and the child after which the moving node paints; {-1, -1} none.
std::pair<int32_t, int32_t> handover_layer_for(const Tree& tree,
                                               const std::vector<NodeId>& ancestors, int32_t slot);
void repaint_covering_children(Tree& tree, int32_t slot);

struct HandoverOptions {
  std::shared_ptr<HandoverRoute> route;
  double stagger{0};
  std::function<std::optional<Rect>(const Rect&)> from_box;
  std::optional<NodeId> scope;
  BoxDistance distance;
  bool leads{false};
  std::optional<SharedTiming> timing;
  int32_t paint_parent{-1};
  int32_t paint_after{-1};
  StartHook start_hook;
  std::optional<BoundsBox> hook_value;
  bool swaps{false};
  bool solo{false};
};
bool start_handover(Tree& tree, NodeId node, const Rect& from, const HandoverPaint& paint,
                    HandoverOptions options = {});
void hand_over_made(Tree& tree, int32_t anchor, NodeId made);
bool hand_over_to_anchor(Tree& tree, const LetGoEntry& entry, int32_t anchor);
int32_t layer_root(const Tree& tree, int32_t slot);
std::pair<int32_t, int32_t> paint_parent_of(const Tree& tree, int32_t slot);
int32_t row_container(const Tree& tree, int32_t slot);
void note_handover_change(Tree& tree, int32_t slot);
void request_placing(Tree& tree);
HandoverRoute anchor_options(const Tree& tree, int32_t slot, bool forward);
void tell_on_handover(Tree& tree, int32_t anchor, int32_t moving);

void step_handover(Tree& tree, SharedHandover& h, double time);
void run_shared_handovers(Tree& tree);
void step_shared_handovers(Tree& tree, double time);
HandoverState* handover_state(const Tree& tree, int32_t slot);

// Box motions and group timing.
SharedWay box_way_of(const Tree& tree, int32_t slot);
int32_t motion_root(const Tree& tree, int32_t slot);
SharedCurve staggered_curve(double stagger, SharedCurve curve, double duration);
void start_box_motion(Tree& tree, int32_t slot, const Rect& from, const Rect& to, double stagger,
                      double time, const BoxDistance& distance, bool first, bool pinned);
bool shared_lists_busy(const Tree& tree, int32_t slot);
bool group_moving_now(const Tree& tree, int32_t slot);
bool moves_with_group(const Tree& tree, int32_t slot);
void sync_group_starts(Tree& tree, int32_t slot, double x, const SharedTiming& timing, bool first,
                       bool pinned);

// Box watches.
void watch_box(Tree& tree, BoxWatch watch);
// A watch that moves the node from the box it has now, timed by the way.
void watch_box(View v, SharedWay way, double stagger = 0, double hold = 0);
std::vector<BoxPair> box_pairs(Tree& tree, const std::vector<BoxWatch>& records);
void plan_box_motions(Tree& tree, const std::vector<BoxWatch>& records,
                      const std::vector<BoxPair>& pairs, std::vector<PlannedMotion>& motions);
void start_watch_motions(Tree& tree, const std::vector<BoxWatch>& records,
                         const std::vector<BoxPair>& pairs,
                         const std::vector<PlannedMotion>& motions);
void start_pair_motion(Tree& tree, const LetGoEntry& entry, NodeId made,
                       const std::vector<PlannedMotion>& motions);
void finish_box_watch(Tree& tree, const std::vector<BoxWatch>& records,
                      const std::vector<BoxPair>& pairs, const std::vector<PlannedMotion>& motions,
                      bool start_motions);

// Row reveals asked for while the Tree was busy.
void post_row_reveal(View v, std::string key, double duration);
void run_posted(Tree& tree);
void flush_if_idle(Tree& tree);
void note_descendants_changed(Tree& tree, int32_t slot);

// Geometry and paint at a moment.
double clamp_fraction(double f);
double box_distance(const Rect& a, const Rect& b, const BoxDistance& d = nullptr);
std::array<double, 4> lerp4(const std::array<double, 4>& a, const std::array<double, 4>& b,
                            double t);
std::array<double, 4> corner_radii(const PaintRecord& p);
uint32_t blend_colour_at(uint32_t a, uint32_t b, double t);
Rect placed_box(const Tree& tree, int32_t slot);
Point parent_origin(const Tree& tree, int32_t slot);
Overhang paint_overhang(const Tree& tree, int32_t slot);
Rect handover_rect(const Tree& tree, const HandoverState& s);
double handover_progress(const HandoverState& s);
double handover_curve_at(const SharedHandover& h, double t);
HandoverPaint shared_blend_paint(const Tree& tree, int32_t slot, double scale);
double outgoing_fade(const HandoverState& s);
std::optional<BoundsBox> visible_box(const Tree& tree, NodeId id);
std::optional<BoundsBox> shared_clip(const Tree& tree, NodeId id);
std::optional<std::array<double, 4>> shared_corner_radii(const Tree& tree, NodeId id);
struct HandoverLook {
  double width{0}, height{0};
  uint32_t ground{0}, ink{0};
  Edge line;
  std::array<double, 4> radii{0, 0, 0, 0};
};
HandoverLook handover_paint(const Tree& tree, int32_t slot, const HandoverState& s);
std::optional<std::pair<double, double>> filling_child_size(const Tree& tree, int32_t slot);
bool paints_elsewhere(const Tree& tree, int32_t slot, const HandoverState& s);
std::pair<int32_t, int32_t> clip_container_at(const Tree& tree, int32_t slot, const Rect& box,
                                              bool row);

// What the placing, paint-order and paint passes read of a node in a handover.
struct SharedTransform {
  double x{0}, y{0}, alpha{1}, scale{1};
};
SharedTransform shared_transform(const Tree& tree, const Node& node, const HandoverState& s);
double shared_fade(const Tree& tree, int32_t slot);
struct SharedPlace {
  double x{0}, y{0}, scale{1}, alpha_factor{1};
};
// Whether the node is marked to ride on a flying ancestor.
bool rides_handover(const Tree& tree, int32_t slot);
std::optional<SharedPlace> shared_place(const Tree& tree, int32_t slot,
                                        const std::function<double(int32_t)>& scale_of);
// Every flying node with where it is drawn: {paint parent, after, slot, moving node}.
void list_flying_nodes(const Tree& tree,
                       const std::function<void(int32_t, int32_t, int32_t, bool)>& fn);
// Repaint: the look of a node in a handover, or of a child that fills a flying parent.
void apply_handover_look(Tree& tree, int32_t slot, Look& look);
// The paint record a node is drawn with: its own, or its blended one while it flies.
const PaintRecord& drawn_paint_record(const Node& node);

}  // namespace ulra
