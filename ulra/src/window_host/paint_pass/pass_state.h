#pragma once
// The paint pass's shared record: what its phases (the walk, the facts refresh, the reach
// update, the held borders, a node's own paint, the pieces, the rewrite in place) keep from
// frame to frame and hand each other. Small reads the walk makes a node are inline here, so
// that the walk takes them in as it did when the pass was one unit.
#include "window_host/paint_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <tuple>

#include "hostapi/plain_facades.h"
#include "paint/clip_stack.h"
#include "paint/frame_out.h"
#include "paint/instances.h"
#include "paint/kept_runs.h"
#include "paint/shape.h"
#include "paint/utilities.h"
#include "rides/owner_log.h"
#include "rides/retention.h"
#include "rides/ride_instances.h"
#include "rides/riding.h"
#include "rides/style_moves.h"
#include "rides/turn.h"
#include "signals/fatal.h"
#include "text/text_engine.h"
#include "view/binding.h"
#include "view/node_queries.h"
#include "view/placed_walk.h"
#include "view/shared.h"
#include "view/tree_hooks.h"
#include "view/walk_resume.h"
#include "window/frame_marks.h"
#include "window/frame_state.h"
#include "window/side_tables.h"
#include "window/window_state.h"
#include "window_host/layer_paint.h"
#include "window_host/node_image.h"
#include "window_host/node_recording.h"
#include "window_host/old_views.h"
#include "window_host/paint_pieces.h"
#include "window_host/paint_support.h"
#include "window_host/press_overlay.h"
#include "window_host/window_host.h"
#include "window_layout/layout_pass.h"

namespace ulra::paint_pass_parts {

// Most tables hold no entry at all: asked first, their count spares a slot look-up a node.
template <class V>
bool held_in(const NodeSideTable<V>& table, NodeId id) {
  return table.count() != 0 && table.has(id);
}
template <class V>
const V* entry_in(const NodeSideTable<V>& table, NodeId id) {
  return table.count() != 0 ? table.get(id) : nullptr;
}

// Holds the id only, so the step is made without an allocation each frame.
inline PictureStep node_image_step(NodeId id) {
  return [id](WindowTree& w, double x, double y, double scale, double opacity, bool painted) {
    paint_node_image(w, id, x, y, scale, opacity, painted);
  };
}

inline bool old_view_rides_held() { return old_view_invalidation_pending; }

inline bool old_view_record_ids_has(int32_t record) {
  for (const auto& [node, index] : old_view_records)
    if (index == record) return true;
  return false;
}

extern PaintPassStats stats;
extern int32_t theme_gen;
extern int32_t pass_counter;

// What the last pass's instances hang on besides the build and the layout. Live content
// (fields, streams, pictures), motion, clock reads and records painted through the window
// tree change on their own, so a pass that painted any of them is never kept as it is.
struct PassKeep {
  bool keepable{false};
  const Tree* tree{nullptr};
  int32_t theme{0};
  int32_t atlas{0};
  int32_t count{0};
  double scale{0};
  // The tree's own counters: a repaint, a structure change or a layout since the pass.
  uint32_t repaints{0}, structure{0};
  int32_t layouts{0};
};
extern PassKeep keep;
// What the last whole pass was laid out with, kept whether or not its instances may be kept.
struct PassLaid {
  bool valid{false};
  const Tree* tree{nullptr};
  int32_t theme{0};
  double scale{0};
  uint32_t structure{0};
  int32_t layouts{0};
};
extern PassLaid laid;
extern bool live_paint;
inline void note_live_paint() { live_paint = true; }

// The pass at which a paint change (a repaint or a new place) last reached a node or a node
// under it, per slot.
struct Stamp {
  int32_t generation{-1};
  int32_t pass{0};
};
extern std::vector<Stamp> stamps;
void stamp_paint_change(const Tree& tree, NodeId id, int32_t pass);
inline int32_t paint_stamp_of(const Node& n, int32_t slot) {
  if (static_cast<size_t>(slot) >= stamps.size()) return 0;
  const Stamp& e = stamps[static_cast<size_t>(slot)];
  return e.generation == n.generation ? e.pass : 0;
}

// What the pass asks of every node, kept compact per slot: the node records are large and
// each field read is a cache line of its own. Made again whenever a repaint or a structure
// change could have changed any of them.
enum : uint8_t {
  kKeyedRow = 1,
  kClipsOwn = 2,
  kClipsChildren = 4,
  kNeverCulled = 8,  // turned, a shadow or a ring
  kHasWords = 16,
  kHasFades = 32,
  kMoves = 64,
};
// While the placing order stands, repaints and new places change the facts of their own nodes
// only: those are brought up to date one by one, from the repaints the window host hears of and
// the tree's list of nodes placed anew.
// A repaint count that moved with no repaint heard, or a change of the extras' table, makes
// them all again.
struct FactsKey {
  uint32_t structure{0};
  size_t nodes{0}, slots{0};
  int32_t extras{0};
  const Tree* tree{nullptr};
  bool operator==(const FactsKey&) const = default;
};
extern uint32_t facts_repaints;
extern FactsKey facts_key;
extern std::vector<uint8_t> facts;
extern std::vector<NodeId> facts_dirty;  // repainted since the facts were last brought up to date
void note_facts_dirty(NodeId id);
inline uint8_t facts_of(const Node& n) {
  const PaintRecord& p = n.paint;
  uint8_t f = 0;
  if (n.keyed_row) f |= kKeyedRow;
  if (p.clips_drawn) f |= kClipsOwn;
  if (p.clips || n.clips) f |= kClipsChildren;
  if (p.turn != 0 || (p.shadow.colour & 0xffu) != 0 || p.ring.size != 0) f |= kNeverCulled;
  if (!p.words.empty()) f |= kHasWords;
  if (p.fades[0] > 0 || p.fades[1] > 0 || p.fades[2] > 0 || p.fades[3] > 0) f |= kHasFades;
  if (n.cold_read().moved_by) f |= kMoves;
  return f;
}
void refresh_facts(Tree& t);

// Where each view node's own paint went in the last whole pass, by slot, so that a frame
// whose only changes are repaints rewrites those nodes' instances where they lie.
struct PaintedAt {
  int32_t generation{-1};
  int32_t pass{-1};
  int32_t first{0}, count{0};
  int32_t border{-1};  // where the border drawn over the children landed; -1 none
  int32_t clip{-1};    // the clip it was painted under, in `clip_pool`; -1: not rewritable
  uint8_t facts{0};
  // The strongest repaint heard since it painted: 0 none, 1 its ground alone, 2 anything.
  uint8_t changes{0};
  double x{0}, y{0}, alpha{1}, ux{0}, uy{0};
  double drawn_x{0}, drawn_y{0};
};
extern std::vector<PaintedAt> painted_at;
// The distinct clips the pass painted nodes under, one entry after another, and the hash of
// each entry's numbers (the bits as they are).
extern std::vector<double> clip_pool;
extern std::vector<uint64_t> clip_pool_hashes;
}  // namespace ulra::paint_pass_parts

#include "window_host/paint_pass/hashing.h"

namespace ulra::paint_pass_parts {
inline int32_t pool_clip() {
  const std::vector<double>& c = clip_stack().numbers;
  if (c.size() < kClipEntry) return -1;
  const double* top = c.data() + c.size() - kClipEntry;
  if (clip_pool.size() >= kClipEntry &&
      std::memcmp(clip_pool.data() + clip_pool.size() - kClipEntry, top,
                  kClipEntry * sizeof(double)) == 0)
    return static_cast<int32_t>(clip_pool.size() / kClipEntry) - 1;
  clip_pool.insert(clip_pool.end(), top, top + kClipEntry);
  clip_pool_hashes.push_back(clip_numbers_hash(top));
  return static_cast<int32_t>(clip_pool.size() / kClipEntry) - 1;
}
inline PaintedAt* painted_at_of(int32_t slot, int32_t generation, int32_t pass) {
  if (slot < 0 || static_cast<size_t>(slot) >= painted_at.size()) return nullptr;
  PaintedAt& e = painted_at[static_cast<size_t>(slot)];
  return e.pass == pass && e.generation == generation ? &e : nullptr;
}
// What the last whole pass left for rewriting in place; the repaints heard of since.
struct InPlace {
  bool valid{false};
  const Tree* tree{nullptr};
  int32_t pass{0};
  int32_t theme{0}, atlas{0}, count{0};
  double scale{0};
  uint32_t structure{0};
  int32_t layouts{0};
};
extern InPlace in_place;
extern std::vector<NodeId> repaints_since;

// Rides put out at the top of the walk are the frame's keyed parts: one that stands where it
// lay, unchanged, is not compared again by the damage step.
extern KeptRuns kept_runs;
struct PassListing {
  bool fresh{false};
  std::vector<int32_t> indices;
};
extern PassListing listing;

// Set by the walk around a node's paint when nothing after the copy of its recording writes
// the instances copied: the copy the last frame left where it lands may then stand.
extern bool copy_may_stand;
// With it, the hash of the clip the copy lands under, from the clip pooled for the node.
extern uint64_t copy_clip_hash;
// A part's border, drawn after the node's children, held here instead of in the window's
// list: taken out of the list, it would leave its numbers where the next part lies. What it is
// copied from is held, not its numbers: where the last frame left the same border it stands,
// and nothing is copied.
struct HeldBorder {
  std::shared_ptr<RecordedPaint> rec;
  int32_t index{0};
  double x{0}, y{0}, opacity{1}, scale{1};
  std::array<double, kClipEntry> clip{};  // the clip the node's copy landed under
};
extern HeldBorder part_border;
extern bool part_border_held;
extern uint64_t part_border_key, part_border_stamp;

// The pass's memory of the last frame is the window's own.
struct PassMemo {
  std::vector<PaintedAt> painted_at;
  std::vector<double> clip_pool;
  std::vector<uint64_t> clip_pool_hashes;
  InPlace in_place;
  std::vector<NodeId> repaints_since;
  KeptRuns kept_runs;
  PassListing listing;
};
void swap_memo(PassMemo& m);
}  // namespace ulra::paint_pass_parts

#include "window_host/paint_pass/reach.h"

namespace ulra::paint_pass_parts {
// A stack entry covers the positions [pos, end) of the walk's pre-order.
struct Span {
  int32_t pos{0}, end{0};
  bool holds(int32_t q) const { return q >= pos && q < end; }
};
struct AfterChild {
  Span span;
  // Its instance in `taken_after`, or a part's border in `borders_after`.
  int32_t stored{-1};
  bool border{false};  // the node's border, whose landing place is noted for rewriting
  // A part's border is a part of its own, under the stamp of the node's copy; key 0: none.
  uint64_t part_key{0}, part_stamp{0};
};
// What the entries of `after_children` put out, kept apart so the stack's entries stay small;
// entries come and go in stack order, passes inside passes included. Kept from pass to pass.
extern std::vector<TakenInstance> taken_after;
extern std::vector<HeldBorder> borders_after;
template <class T>
void let_go_last(std::vector<T>& store, int32_t stored) {
  if (stored >= 0 && static_cast<size_t>(stored) + 1 == store.size()) store.pop_back();
}
struct FadeScope {
  Span span;
  NodeId node;
  Rect4 rect;
  std::array<double, 4> fades;  // left, top, right, bottom
};

struct StretchScope {
  Span span;
  NodeId node;
  double stretch{0}, top{0}, height{0}, clip_top{0}, clip_bottom{0};
};
struct RaiseRange {
  Span span;
  int32_t first{0};
  Rect4 clip{0, 0, 0, 0};
};

inline bool outside_top_clip(double x, double y, double w, double h) {
  const double* c = top_clip_numbers();
  return x > c[2] || y > c[3] || x + w < c[0] || y + h < c[1];
}

struct NodeVisit;

struct Pass {
  WindowTree* w{nullptr};
  Tree* t{nullptr};
  int32_t number{0};
  std::vector<Span> clip_owners;
  std::vector<AfterChild> after_children;
  std::array<TakenInstance, 2> deferred_taken;
  std::vector<FadeScope> fade_scopes;
  std::vector<Span> ride_spans;  // parallel to the open rides
  std::optional<Span> row_span;
  std::vector<StretchScope> stretch_scopes;
  std::vector<Span> reveal_spans;
  std::vector<CaptureRequest> captures;
  std::vector<NodeId> damage_watched;
  std::optional<RaiseRange> raise;
  std::set<int32_t> painted;
  // Asked once a pass: without scrolled rows or reveals no node is kept out of rides.
  bool exclusions{false};
  // Instances were moved after they were painted: none can be rewritten where it lies.
  bool moved_instances{false};
  int32_t root{0};
  PaintPassHooks& hooks = paint_pass_hooks();
  PaintPassLists& lists = paint_pass_lists();

  void close_raise_range(std::optional<int32_t> q) {
    if (!raise || (q && raise->span.holds(*q))) return;
    if (raise->first < w->instances.count) {
      lists.raise_ranges.emplace_back(raise->first, w->instances.count);
      lists.raise_clips.push_back(raise->clip);
    }
    raise.reset();
  }
  void settle_raised() {
    if (lists.raise_ranges.empty()) return;
    moved_instances = true;
    lift_raised_ranges(*w);
    take_instances_since(*w, lists.raise_ranges);
    lists.raise_ranges.clear();
    lists.raise_clips.clear();
  }
  void note_damage(double x, double y, double width, double height) {
    const double* c = top_clip_numbers();
    Rect4 r{std::max(x, c[0]), std::max(y, c[1]), std::min(x + width, c[2]),
            std::min(y + height, c[3])};
    if (r[0] < r[2] && r[1] < r[3]) lists.damage_rects.push_back(r);
  }
  void note_stretch(NodeId id, double stretch, double x, double y, double width, double height) {
    for (auto& [node, value] : lists.stretch_seen)
      if (node == id) {
        if (value != stretch) note_damage(x, y, width, height);
        value = stretch;
        return;
      }
    note_damage(x, y, width, height);
    if (lists.stretch_seen.size() > 15) lists.stretch_seen.clear();
    lists.stretch_seen.emplace_back(id, stretch);
  }

  // Puts out what a node left for after its children: its instance or its part's border.
  void append_after(AfterChild& a);
  // Pops whichever top entry lies deeper in the tree first.
  void unwind_to_depths(size_t clip_depth, size_t after_depth) {
    while (clip_owners.size() > clip_depth || after_children.size() > after_depth) {
      bool clip_first = after_children.size() <= after_depth ||
                        (clip_owners.size() > clip_depth &&
                         clip_owners.back().pos >= after_children.back().span.pos);
      if (clip_first) {
        pop_clip();
        clip_owners.pop_back();
      } else {
        append_after(after_children.back());
        after_children.pop_back();
      }
    }
  }
  void close_until(std::optional<int32_t> q) {
    size_t c = clip_owners.size(), a = after_children.size();
    while (c > 0 && (!q || !clip_owners[c - 1].holds(*q))) --c;
    while (a > 0 && (!q || !after_children[a - 1].span.holds(*q))) --a;
    unwind_to_depths(c, a);
  }
  void close_innermost_ride() {
    OpenRide* r = innermost_open_ride();
    unwind_to_depths(static_cast<size_t>(r->clip_depth), static_cast<size_t>(r->after_depth));
    close_ride(*w);
    ride_spans.resize(rides().open_rides.size());
  }
  void close_row() {
    const MovingRow& m = *rides().moving_row;
    unwind_to_depths(static_cast<size_t>(m.clip_depth), static_cast<size_t>(m.after_depth));
    // The walk placed the row's subtree with its offset; the row is kept at rest.
    rest_moving_row(*w, m.start);
    if (!close_moving_row(*w)) note_live_paint();
    row_span.reset();
  }

  // Parts are listed, and where nodes painted is noted, while the pass runs at the top of a
  // frame.
  bool keyed_runs{false};
  bool outermost{false};
  void put_ride(const Ride& ride, NodeId id, double dx, double dy) {
    const RideState& rs = rides();
    if (!keyed_runs || !rs.open_rides.empty() || rs.moving_row || !ride.pictures.empty() ||
        !ride.value_blocks.empty() || ride.owners_on) {
      reuse_ride(*w, ride, dx, dy);
      return;
    }
    InstanceArray& arr = w->instances;
    const uint64_t key = uint64_t(uint32_t(id.generation)) << 32 | uint32_t(id.slot);
    if (kept_runs.keep_part(arr, key, ride_stamp(ride, dx, dy))) {
      if (ride.group_id > 0) {
        // A group goes out as its reference, which the window's list of references must hold.
        arr.count -= ride.count;
        reuse_ride(*w, ride, dx, dy);
      } else {
        rides().capture_renumbering.clear();
        ++rides().rides_reused;
        rides().kept_instances += ride.count;
      }
      return;
    }
    reuse_ride(*w, ride, dx, dy);
    kept_runs.end_part(arr);
  }

  bool visit(int32_t pos, double x, double y, double alpha, double scale, double ux, double uy);
  // The stages of a node's visit, in the order it runs them (walk.cpp).
  void close_what_node_is_not_inside(int32_t pos, int32_t slot);
  bool pass_over_subtree_outside_clip(int32_t pos, int32_t slot, double x, double y, double scale);
  bool moving_row_or_offset(NodeVisit& v);
  bool reuse_or_open_ride(NodeVisit& v);
  void pass_over_faint_node(const NodeVisit& v);
  void paint_layers_below(const NodeVisit& v);
  void open_raise_range(const NodeVisit& v);
  std::array<double, 4> radii_of(const NodeVisit& v, double s);
  void push_box_clip(Span span, const std::array<double, 4>& b, const std::array<double, 4>& r);
  void push_own_clip(const NodeVisit& v);
  void push_handover_clips(const NodeVisit& v);
  void paint_old_view_host(const NodeVisit& v);
  void cull_or_paint(NodeVisit& v);
  void paint_own_instances(NodeVisit& v);
  void push_children_clip(const NodeVisit& v);
  void fade_by_enclosing_scopes(const NodeVisit& v);
  void apply_reveals(NodeVisit& v);
  void open_own_fades(const NodeVisit& v);
  void stretch_by_enclosing_scopes(const NodeVisit& v);
  void open_own_stretch(const NodeVisit& v);
  void defer_after_children(const NodeVisit& v);
  void settle_stacking_layer();
  void note_riding_alone(const NodeVisit& v);
  // After a subtree found wholly outside the clip: the later siblings that are as well are
  // passed over without the walk reading their nodes, counted as the walk would have.
  void skip_siblings_outside(int32_t pos, double x, double y, double scale) {
    const Tree& tree = *t;
    const int32_t parent = tree.parent_position[static_cast<size_t>(pos)];
    if (parent < 0) return;
    const int32_t end = tree.subtree_end[static_cast<size_t>(parent)];
    // The parent's origin, from the node's offset in it (a plain node places at its offset).
    const double px = x - own_box[static_cast<size_t>(pos)].l * scale;
    const double py = y - own_box[static_cast<size_t>(pos)].t * scale;
    // A long list passes over most of its rows here: the clip is read once, and the open
    // ride or row is told only when there is one.
    const double* clip = top_clip_numbers();
    const double cl = clip[0], ct = clip[1], cr = clip[2], cb = clip[3];
    const RideState& rs = rides();
    const bool noting = rs.moving_row || !rs.open_rides.empty();
    int32_t c = tree.subtree_end[static_cast<size_t>(pos)];
    while (c < end) {
      const size_t uc = static_cast<size_t>(c);
      if (!self_ok[uc] || !reach_ok[uc]) break;
      const Reach& e = reach[uc];
      const double l = px + (own_box[uc].l + e.l) * scale;
      const double t0 = py + (own_box[uc].t + e.t) * scale;
      const double rw = e.r - e.l, rh = e.b - e.t;
      if (!(l > cr || t0 > cb || l + rw * scale < cl || t0 + rh * scale < ct)) break;
      if (!noting && t0 > cb && scale > 0 && tail_sorted[uc]) {
        // Every later sibling starts lower still: all of them are passed over at once.
        stats.subtrees_skipped += tail_len[uc];
        c = end;
        break;
      }
      if (noting) note_painted_node(NodeId{tree.order[uc], 0}, l, t0, scale, rw, rh, false, false);
      ++stats.subtrees_skipped;
      c = tree.subtree_end[uc];
    }
    if (c > tree.subtree_end[static_cast<size_t>(pos)]) placed_walk_resume = c;
  }
};

inline bool extras_draw_of(const Tree& tree, const Node& n) {
  const NodeExtrasDraw& draws = node_extras_draw();
  return draws && draws(tree, n);
}

// The pass now running, innermost; null between passes.
extern Pass* running;
// The number of the last outermost pass that listed the frame's parts.
extern int32_t last_keyed_pass;

}  // namespace ulra::paint_pass_parts

namespace ulra {
// Timers or wake-ups due by the frame's clock: the tree has work although nothing is marked.
bool tree_time_due(const Tree& t);
}  // namespace ulra
