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

#include "view/tree.h"

namespace ulra {

// Elapsed ms -> progress; the shared-node code uses only the progress.
using SharedCurve = std::function<double(double)>;
struct SharedTiming {
  double duration{0};
  SharedCurve curve;
};
// Distance -> timing.
using SharedWay = std::shared_ptr<const std::function<SharedTiming(double)>>;
using BoxDistance = std::function<double(const Rect&, const Rect&)>;

struct Overhang {
  double left{0}, top{0}, right{0}, bottom{0};
  bool operator==(const Overhang&) const = default;
};

struct HandoverPaint {
  uint32_t ground{0};
  Edge line;
  std::array<double, 4> radii{0, 0, 0, 0};
  uint32_t ink{0};
  double hold{0};  // fraction of the handover during which the paint stays at this end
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
  Point origin;
  std::optional<NodeId> scope;
};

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
  bool solo{false};
};

// The shared-node fields of one node, valid while the slot keeps this generation.
struct SharedNodeFields {
  int32_t generation{-1};
  std::optional<std::string> key;
  SharedWay shared_way, move_way;
  bool anchor{false};
  bool no_takeover{false};
  bool handover_scope{false};
  std::function<void(double, double, std::function<double()>)> on_handover;
};

// A box kept across one change so the node can move from where it was (box-watch motions).
struct BoxWatch {
  NodeId node;
  Rect before;
  SharedWay way;
  double stagger{0};
  double hold{0};
};

// The per-Tree side record. The Tree owns it; the registry only looks it up, so a Tree
// torn down any way takes its record with it.
struct SharedState {
  Tree* tree{nullptr};
  std::unordered_map<int32_t, SharedNodeFields> fields;
  std::unordered_map<int32_t, BoxWayRecord> box_ways;
  std::vector<HeldLetGo> held;
  std::unordered_map<std::string, int32_t> key_counts, plain_counts;
  std::unordered_map<std::string, std::vector<int32_t>> anchor_slots;
  std::vector<LetGoEntry> let_go;
  std::vector<NodeId> made_shared;
  size_t made_prune_at{64};
  std::vector<BoxWatch> box_watch;
  std::vector<std::shared_ptr<SharedHandover>> handovers;
  std::vector<std::function<void()>> posted;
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

// The key setter: stores and counts the key and lists the node as made in this change.
View set_shared_key(View v, std::string key);
View set_shared_way(View v, SharedWay way);
View set_move_way(View v, SharedWay way);
View set_shared_anchor(View v, bool anchor);
View set_shared_no_takeover(View v, bool on);
View set_box_way(View v, BoxWayRecord record);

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

// Pair handover: the made node takes over from the let-go node; answers the partner.
std::optional<NodeId> shared_rehome(Tree& tree, const LetGoEntry& entry, NodeId made);
void finish_handover(Tree& tree, const std::shared_ptr<SharedHandover>& h);
std::shared_ptr<SharedHandover> handover_of(Tree& tree, int32_t slot);
// Starts a single node's handover from a box: queued for the host step after a frame.
std::shared_ptr<SharedHandover> start_handover(
    Tree& tree, View v, std::function<std::optional<Rect>(const Rect&)> from_box,
    HandoverPaint paint, double stagger, bool fades_in);
void step_handover(Tree& tree, SharedHandover& h, double time);
void run_shared_handovers(Tree& tree);
void step_shared_handovers(Tree& tree, double time);
HandoverState* handover_state(const Tree& tree, int32_t slot);

// Box motions and box watches.
void watch_box(View v, SharedWay way, double stagger = 0, double hold = 0);
void finish_box_watch(Tree& tree);
void post_call(Tree& tree, std::function<void()> fn);
void run_posted(Tree& tree);
void flush_if_idle(Tree& tree);

// Geometry and paint at a moment.
double clamp_fraction(double f);
double box_distance(const Rect& a, const Rect& b, const BoxDistance& d = nullptr);
Rect placed_box(const Tree& tree, int32_t slot);
Rect handover_rect(const Tree& tree, const HandoverState& s);
double handover_curve_at(const SharedHandover& h, double t);
uint32_t blend_colour_at(uint32_t a, uint32_t b, double t);
HandoverPaint shared_blend_paint(const Tree& tree, int32_t slot, double scale);
double outgoing_fade(const HandoverState& s);
struct HandoverLook {
  double width{0}, height{0};
  uint32_t ground{0}, ink{0};
  Edge line;
  std::array<double, 4> radii{0, 0, 0, 0};
};
HandoverLook handover_paint(const Tree& tree, int32_t slot, const HandoverState& s);

}  // namespace ulra
