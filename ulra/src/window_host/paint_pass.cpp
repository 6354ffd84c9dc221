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

namespace ulra {

NodeSideTable<std::shared_ptr<StreamShown>> stream_views;
NodeSideTable<FieldPainter> field_painters;
NodeSideTable<PictureStep> picture_steps;
NodeSideTable<NodePaintExtras> paint_extras;
bool old_view_invalidation_pending = false;

namespace {
// Most tables hold no entry at all: asked first, their count spares a slot look-up a node.
template <class V>
bool held_in(const NodeSideTable<V>& table, NodeId id) {
  return table.count() != 0 && table.has(id);
}
template <class V>
const V* entry_in(const NodeSideTable<V>& table, NodeId id) {
  return table.count() != 0 ? table.get(id) : nullptr;
}
}  // namespace

bool keeps_words(NodeId node) {
  return field_painters.has(node) || stream_views.has(node) || picture_steps.has(node);
}

PaintPassHooks& paint_pass_hooks() {
  static PaintPassHooks hooks;
  return hooks;
}

PaintPassLists& paint_pass_lists() {
  static PaintPassLists lists;
  return lists;
}

namespace {

// Holds the id only, so the step is made without an allocation each frame.
PictureStep node_image_step(NodeId id) {
  return [id](WindowTree& w, double x, double y, double scale, double opacity, bool painted) {
    paint_node_image(w, id, x, y, scale, opacity, painted);
  };
}

bool old_view_rides_held() { return old_view_invalidation_pending; }

bool old_view_record_ids_has(int32_t record) {
  for (const auto& [node, index] : old_view_records)
    if (index == record) return true;
  return false;
}

PaintPassStats stats;
int32_t theme_gen = 0;
int32_t pass_counter = 0;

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
PassKeep keep;
// What the last whole pass was laid out with, kept whether or not its instances may be kept.
struct PassLaid {
  bool valid{false};
  const Tree* tree{nullptr};
  int32_t theme{0};
  double scale{0};
  uint32_t structure{0};
  int32_t layouts{0};
};
PassLaid laid;
bool live_paint = false;
void note_live_paint() { live_paint = true; }

// The pass at which a paint change (a repaint or a new place) last reached a node or a node
// under it, per slot.
struct Stamp {
  int32_t generation{-1};
  int32_t pass{0};
};
std::vector<Stamp> stamps;

void stamp_paint_change(const Tree& tree, NodeId id, int32_t pass) {
  if (!tree.is_live(id)) return;
  // Every ancestor's slot lies inside the table: one size check stands for the whole climb.
  if (stamps.size() < static_cast<size_t>(tree.size()))
    stamps.resize(static_cast<size_t>(tree.size()));
  for (int32_t s = id.slot; s >= 0;) {
    const Node& n = tree.node(s);
    Stamp& e = stamps[static_cast<size_t>(s)];
    if (e.generation == n.generation && e.pass >= pass) break;
    e = {n.generation, pass};
    s = n.parent;
  }
}

int32_t paint_stamp_of(const Node& n, int32_t slot) {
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
uint32_t facts_repaints = 0;
FactsKey facts_key;
std::vector<uint8_t> facts;
std::vector<NodeId> facts_dirty;  // repainted since the facts were last brought up to date
void note_facts_dirty(NodeId id) {
  // Facts let go are all made anew by the next pass: a node more is nothing to it.
  if (facts.empty()) return;
  // Past the count the next pass brings up to date one by one it makes them all anew anyway
  // (a rebuild repaints every node it makes): they are let go at once.
  if (facts_dirty.size() >= std::max<size_t>(64, facts.size() / 8)) {
    facts.clear();
    facts_dirty.clear();
    return;
  }
  facts_dirty.push_back(id);
}

uint8_t facts_of(const Node& n) {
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
std::vector<PaintedAt> painted_at;
// The distinct clips the pass painted nodes under, one entry after another, and the hash of
// each entry's numbers (the bits as they are).
std::vector<double> clip_pool;
std::vector<uint64_t> clip_pool_hashes;
uint64_t clip_numbers_hash(const double* c) {
  uint64_t h = 0x6c62272e07bb0142ull;
  for (int32_t i = 0; i < kClipEntry; ++i) {
    uint64_t b;
    std::memcpy(&b, c + i, sizeof b);
    h = (h ^ b) * 0x100000001b3ull;
  }
  return h;
}
int32_t pool_clip() {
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
PaintedAt* painted_at_of(int32_t slot, int32_t generation, int32_t pass) {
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
InPlace in_place;
std::vector<NodeId> repaints_since;

// Rides put out at the top of the walk are the frame's keyed parts: one that stands where it
// lay, unchanged, is not compared again by the damage step.
KeptRuns kept_runs;
struct PassListing {
  bool fresh{false};
  std::vector<int32_t> indices;
};
PassListing listing;

// Set by the walk around a node's paint when nothing after the copy of its recording writes
// the instances copied: the copy the last frame left where it lands may then stand.
bool copy_may_stand = false;
// With it, the hash of the clip the copy lands under, from the clip pooled for the node.
uint64_t copy_clip_hash = 0;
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
HeldBorder part_border;
bool part_border_held = false;
uint64_t part_border_key = 0, part_border_stamp = 0;

uint64_t raw_bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}
// A part of its own for a recording's copy, apart from the rides' keys (which hold a
// generation in the high half).
uint64_t copy_key(const RecordedPaint& r) {
  return uint64_t(reinterpret_cast<uintptr_t>(&r)) >> 3 | uint64_t{1} << 63;
}
// What the copy puts out follows from the recording as written and where and how it lands;
// the bits as they are, since -0 and +0 copy differently.
uint64_t copy_stamp(const RecordedPaint& r, double x, double y, double opacity, double scale,
                    uint64_t clip_hash) {
  uint64_t h = 0x84222325cbf29ce4ull;
  auto in = [&h](uint64_t v) {
    h = (h ^ v) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 29;
  };
  in(r.written);
  in(uint64_t(uint32_t(r.recording.count())));
  in(raw_bits(x));
  in(raw_bits(y));
  in(raw_bits(opacity));
  in(raw_bits(scale));
  in(clip_hash);
  return h;
}

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}
uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return d == 0 ? 0 : b;  // -0 as +0
}
// What a reused ride puts out is its own numbers moved by (dx, dy).
uint64_t ride_stamp(const Ride& r, double dx, double dy) {
  uint64_t h = mix(0, reinterpret_cast<uintptr_t>(&r));
  for (uint64_t v :
       {uint64_t(uint32_t(r.made_at)), uint64_t(uint32_t(r.count)), uint64_t(uint32_t(r.group_id)),
        bits_of(r.x), bits_of(r.y), bits_of(dx), bits_of(dy)})
    h = mix(h, v);
  return h;
}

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
void swap_memo(PassMemo& m) {
  std::swap(m.painted_at, painted_at);
  std::swap(m.clip_pool, clip_pool);
  std::swap(m.clip_pool_hashes, clip_pool_hashes);
  std::swap(m.in_place, in_place);
  std::swap(m.repaints_since, repaints_since);
  std::swap(m.kept_runs, kept_runs);
  std::swap(m.listing, listing);
}

// How far a subtree's boxes reach around its node's origin, in the node's own units, by
// pre-order position. A subtree whose reach lies wholly outside the clip paints nothing, so
// the walk skips it without visiting its nodes. A node that moves, scales, turns, carries a
// live offset or never culls makes its ancestors' reach unknown.
struct Reach {
  float l{0}, t{0}, r{0}, b{0};
};
std::vector<Reach> reach;       // the subtree's reach
std::vector<Reach> own_box;     // the node's own box, offset in its parent (l, t) and size
std::vector<uint8_t> reach_ok;  // 1: the subtree's reach is known
std::vector<uint8_t> self_ok;   // 1: the node itself places plainly inside its parent
// 1: from this position to its parent's end, the siblings' reaches are all known and their
// tops never go up, so once one starts below the clip every later one does too.
std::vector<uint8_t> tail_sorted;
std::vector<int32_t> tail_len;  // siblings from this position to its parent's end

// The change classes of the two bound values that move a node's paint off its laid box.
const int32_t kDrawnOffClass = property_change_class(static_cast<int32_t>(PropertyKind::DrawnOff));
const int32_t kScaleClass = property_change_class(static_cast<int32_t>(PropertyKind::Scale));

void note_node_reach(Tree& t, int32_t pos) {
  ++stats.nodes_reached;
  size_t up = static_cast<size_t>(pos);
  const Node& n = t.node(t.order[up]);
  double w = n.painted ? n.painted->width : n.placed_width;
  double h = n.painted ? n.painted->height : n.placed_height;
  const PaintRecord& p = n.paint;
  bool plain = !n.cold_read().moved_by && n.laid_scale == 1 && p.turn == 0 && p.ring.size == 0 &&
               (p.shadow.colour & 0xffu) == 0 && std::isfinite(w) && std::isfinite(h);
  // Neither value bound (has_binding of each, in one look through the node's bindings).
  if (plain)
    for (const BindingEntry& e : n.bindings)
      if (e.slot == kDrawnOffClass || e.slot == kScaleClass) {
        plain = false;
        break;
      }
  if (plain)
    if (const NodePaintExtras* ex = entry_in(paint_extras, NodeId{t.order[up], n.generation}))
      plain = !(ex->halo_radius > 0) && !(ex->paint_extra > 0) && !ex->clip_adjust &&
              ex->stretch == 0 && !ex->raised && !ex->old_view_host && !ex->handover_clip;
  self_ok[up] = plain ? 1 : 0;
  own_box[up] = {static_cast<float>(n.placed_x + p.drawn_off.x),
                 static_cast<float>(n.placed_y + p.drawn_off.y), static_cast<float>(w),
                 static_cast<float>(h)};
}

// The reach of one position from its own box and its children's reach.
void gather_reach(const Tree& t, int32_t pos) {
  size_t up = static_cast<size_t>(pos);
  const Reach& o = own_box[up];
  // One unit of slack covers the pixel rounding of offsets.
  Reach e{-1, -1, o.r + 1, o.b + 1};
  bool ok = true;
  const int32_t end = t.subtree_end[up];
  for (int32_t c = pos + 1; c < end && ok; c = t.subtree_end[static_cast<size_t>(c)]) {
    size_t uc = static_cast<size_t>(c);
    if (!self_ok[uc] || !reach_ok[uc]) {
      ok = false;
      break;
    }
    const Reach& ce = reach[uc];
    const Reach& co = own_box[uc];
    e.l = std::min(e.l, co.l + ce.l);
    e.t = std::min(e.t, co.t + ce.t);
    e.r = std::max(e.r, co.l + ce.r);
    e.b = std::max(e.b, co.t + ce.b);
  }
  reach[up] = e;
  reach_ok[up] = ok ? 1 : 0;
}

float reach_top(size_t pos) { return own_box[pos].t + reach[pos].t; }

// The sorted tails of one parent's children, from the last child back.
void sort_tails_of(const Tree& t, int32_t parent) {
  static std::vector<int32_t> kids;
  kids.clear();
  const int32_t end = t.subtree_end[static_cast<size_t>(parent)];
  for (int32_t c = parent + 1; c < end; c = t.subtree_end[static_cast<size_t>(c)])
    kids.push_back(c);
  bool next_ok = true;
  size_t next = 0;
  for (size_t k = kids.size(); k-- > 0;) {
    const size_t c = static_cast<size_t>(kids[k]);
    bool ok = self_ok[c] && reach_ok[c];
    if (ok && k + 1 < kids.size()) ok = next_ok && reach_top(c) <= reach_top(next);
    tail_sorted[c] = ok ? 1 : 0;
    tail_len[c] = static_cast<int32_t>(kids.size() - k);
    next_ok = ok;
    next = c;
  }
}

// Every node's facts and reach, each frame a rebuild makes them anew: what it calls for each
// node is taken in, so the node's fields are read once for both.
[[gnu::flatten]] void refresh_facts(Tree& t) {
  FactsKey key{t.structure_counter_a, t.order.size(), static_cast<size_t>(t.size()),
               paint_extras.count(), &t};
  const size_t n_pos = t.order.size();
  const size_t dirty = facts_dirty.size() + t.placed.size();
  const bool repaints_heard = t.repaint_count == facts_repaints || !facts_dirty.empty();
  facts_repaints = t.repaint_count;
  if (key == facts_key && repaints_heard && !facts.empty() &&
      facts.size() == static_cast<size_t>(t.size()) && dirty <= std::max<size_t>(64, n_pos / 8)) {
    // Changed nodes: their facts and own boxes, then the reach of their ancestors.
    static std::vector<int32_t> changed, parents;
    changed.clear();
    parents.clear();
    auto take = [&](const NodeId& id) {
      if (!t.is_live(id) || static_cast<size_t>(id.slot) >= t.position.size()) return;
      int32_t pos = t.position[static_cast<size_t>(id.slot)];
      if (pos < 0 || static_cast<size_t>(pos) >= n_pos ||
          t.order[static_cast<size_t>(pos)] != id.slot)
        return;
      changed.push_back(pos);
    };
    for (const NodeId& id : facts_dirty) take(id);
    for (const NodeId& id : t.placed) take(id);
    facts_dirty.clear();
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    for (int32_t pos : changed) {
      const int32_t slot = t.order[static_cast<size_t>(pos)];
      facts[static_cast<size_t>(slot)] = facts_of(t.node(slot));
      note_node_reach(t, pos);
      for (int32_t a = t.parent_position[static_cast<size_t>(pos)]; a >= 0;
           a = t.parent_position[static_cast<size_t>(a)])
        parents.push_back(a);
    }
    // Deepest first (a parent's position comes before its children's), so each reach is
    // gathered from children already up to date; each parent sorts its tails once.
    std::sort(parents.begin(), parents.end());
    parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
    for (int32_t pos : changed)
      if (!std::binary_search(parents.begin(), parents.end(), pos)) gather_reach(t, pos);
    for (size_t k = parents.size(); k-- > 0;) gather_reach(t, parents[k]);
    for (int32_t p : parents) sort_tails_of(t, p);
    return;
  }
  facts_dirty.clear();
  facts_key = key;
  facts.assign(static_cast<size_t>(t.size()), 0);
  reach.assign(n_pos, Reach{});
  own_box.assign(n_pos, Reach{});
  reach_ok.assign(n_pos, 0);
  self_ok.assign(n_pos, 0);
  for (size_t pos = 0; pos < n_pos; ++pos) {
    int32_t slot = t.order[pos];
    facts[static_cast<size_t>(slot)] = facts_of(t.node(slot));
    note_node_reach(t, static_cast<int32_t>(pos));
  }
  for (size_t pos = n_pos; pos-- > 0;) gather_reach(t, static_cast<int32_t>(pos));
  tail_sorted.assign(n_pos, 0);
  tail_len.assign(n_pos, 0);
  for (size_t pos = n_pos; pos-- > 0;) {
    const int32_t parent = t.parent_position[pos];
    if (parent < 0) continue;
    const size_t next = static_cast<size_t>(t.subtree_end[pos]);
    const bool last = static_cast<int32_t>(next) >= t.subtree_end[static_cast<size_t>(parent)];
    tail_len[pos] = 1 + (last ? 0 : tail_len[next]);
    if (!self_ok[pos] || !reach_ok[pos]) continue;
    tail_sorted[pos] = last || (tail_sorted[next] && reach_top(pos) <= reach_top(next)) ? 1 : 0;
  }
}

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
std::vector<TakenInstance> taken_after;
std::vector<HeldBorder> borders_after;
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

bool outside_top_clip(double x, double y, double w, double h) {
  const double* c = top_clip_numbers();
  return x > c[2] || y > c[3] || x + w < c[0] || y + h < c[1];
}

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

  void append_after(AfterChild& a) {
    InstanceArray& arr = w->instances;
    if (a.part_key != 0) {
      const int32_t at = arr.count;
      // Where the last frame left the same border it stands; else it is put there.
      if (!kept_runs.keep_part(arr, a.part_key, a.part_stamp)) {
        if (static_cast<size_t>(arr.count + 1) * kInstanceSize > arr.numbers.size())
          grow_instances(arr);
        const HeldBorder& b = borders_after[static_cast<size_t>(a.stored)];
        blit_instance_under(b.rec->recording, b.index, b.x, b.y, b.opacity, b.scale, b.clip.data(),
                            arr.at(arr.count));
        ++arr.count;
        kept_runs.end_part(arr);
      }
      let_go_last(borders_after, a.stored);
      if (a.border) {
        const int32_t s = t->order[static_cast<size_t>(a.span.pos)];
        if (PaintedAt* e = painted_at_of(s, t->node(s).generation, number)) e->border = at;
      }
      return;
    }
    if (static_cast<size_t>(arr.count + 1) * kInstanceSize > arr.numbers.size())
      grow_instances(arr);
    const TakenInstance& inst = taken_after[static_cast<size_t>(a.stored)];
    std::copy(inst.numbers.begin(), inst.numbers.end(), arr.at(arr.count));
    let_go_last(taken_after, a.stored);
    if (a.border) {
      const int32_t s = t->order[static_cast<size_t>(a.span.pos)];
      if (PaintedAt* e = painted_at_of(s, t->node(s).generation, number)) e->border = arr.count;
    }
    if (paint_owners.recording()) {
      const int32_t held = paint_owners.current_owner;
      paint_owners.current_owner = t->order[static_cast<size_t>(a.span.pos)];
      note_owner(arr.count);
      paint_owners.current_owner = held;
    }
    ++arr.count;
  }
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

// The top clip taken into the island's own coordinates, for the island's records to cut to.
void note_island_clip(NodeId host, int32_t number) {
  for (const OldViewPlacement& p : old_view_placements) {
    if (!(p.node == host)) continue;
    if (!(p.scale > 0)) return;
    const double* c = top_clip_numbers();
    const TransformBox island{0, p.snapped_x, 0, p.snapped_y, p.scale};
    const auto [x0, y0] = island.to_local(c[0], c[1]);
    const auto [x1, y1] = island.to_local(c[2], c[3]);
    island_clips()[number] = {x0, y0, x1, y1};
    return;
  }
}

bool top_clip_rounded() {
  const double* c = top_clip_numbers();
  for (size_t i = 4; i < 8; ++i)
    if (c[i] != 0 || c[i + 12] != 0) return true;
  return false;
}

int32_t list_row_of(const Tree& t, const Node& n, int32_t slot) {
  if (!n.keyed_row || n.parent < 0) return -1;
  const std::vector<int32_t>& kids = t.node(n.parent).children;
  auto it = std::find(kids.begin(), kids.end(), slot);
  return it == kids.end() ? -1 : static_cast<int32_t>(it - kids.begin());
}

// The walk's step for every node: what it calls in this unit is taken in.
[[gnu::flatten]] bool Pass::visit(int32_t pos, double x, double y, double alpha, double scale,
                                  double ux, double uy) {
  Tree& tree = *t;
  WindowTree& win = *w;
  int32_t slot = tree.order[static_cast<size_t>(pos)];
  Span span{pos, tree.subtree_end[static_cast<size_t>(pos)]};
  const uint8_t f = facts[static_cast<size_t>(slot)];
  ++stats.nodes_visited;
  RideState& rs = rides();

  // 1. Close what the node is not inside.
  while (!ride_spans.empty() && !ride_spans.back().holds(pos)) close_innermost_ride();
  if (row_span && !row_span->holds(pos)) close_row();
  close_until(pos);
  close_raise_range(pos);
  if (!captures.empty()) paint_capture_step(win, tree, NodeId{slot, tree.node(slot).generation});
  while (!fade_scopes.empty() && !fade_scopes.back().span.holds(pos)) fade_scopes.pop_back();
  while (!stretch_scopes.empty() && !stretch_scopes.back().span.holds(pos))
    stretch_scopes.pop_back();
  while (!reveal_spans.empty() && !reveal_spans.back().holds(pos)) reveal_spans.pop_back();
  // 2. The root paints nothing of its own; its ride moves all the rest, which paints again.
  if (slot == 0) {
    if (f & kMoves) note_live_paint();
    return false;
  }
  const bool scopes_empty = fade_scopes.empty() && stretch_scopes.empty() && reveal_spans.empty();
  // A subtree that reaches nowhere inside the clip paints nothing: it is not walked. An open
  // ride still grows by its reach, so it is never moved over content it did not paint.
  if (scopes_empty && self_ok[static_cast<size_t>(pos)] && reach_ok[static_cast<size_t>(pos)]) {
    const Reach& e = reach[static_cast<size_t>(pos)];
    double l = x + e.l * scale, t0 = y + e.t * scale;
    double rw = (e.r - e.l), rh = (e.b - e.t);
    if (outside_top_clip(l, t0, rw * scale, rh * scale)) {
      // The node record is not read here: it is large, and a long list skips most of its
      // rows. Only an old-view host's id matters to the open ride.
      note_painted_node(NodeId{slot, 0}, l, t0, scale, rw, rh, false, false);
      ++stats.subtrees_skipped;
      if (captures.empty()) skip_siblings_outside(pos, x, y, scale);
      return true;
    }
  }
  Node& n = tree.node(slot);
  const NodeId id{slot, n.generation};
  // While owners are logged, what is painted from here on is this node's.
  if (paint_owners.recording()) paint_owners.current_owner = slot;

  const double width = n.painted->width * scale, height = n.painted->height * scale;
  const int32_t stamp = paint_stamp_of(n, slot);
  static const NodePaintExtras no_extras;
  const NodePaintExtras* ex_p = entry_in(paint_extras, id);
  const NodePaintExtras& ex = ex_p ? *ex_p : no_extras;
  const bool lifted = !captures.empty() && inside_lifted_node(tree, id);
  const bool excluded = exclusions && ride_excluded(tree, id, win.frame_ms);
  const bool has_old_view = ex.old_view_host && old_view_of(id) != nullptr;

  // 3. A node that slides under a moved-by offset: the moving row, or its offset applied.
  if (f & kMoves) {
    abandon_steady_rides();
    ride_spans.resize(rs.open_rides.size());
  }
  const bool candidate = (f & kMoves) && !top_clip_rounded() && rs.open_rides.empty() &&
                         !rs.moving_row && scopes_empty && !raise && !lifted && !excluded &&
                         rs.mode == 0 && !rs.damage_suppressed && ride_groups_on() &&
                         ex.placeholder == 0 && !ex.old_view_host;
  // A leaf that is not the moving row and whose instances stay where it paints them (no ride,
  // raise, capture, own clip or layered record around them) rides alone: an idle frame moves
  // its instances, so its ride is not live paint. Anything else paints again.
  const bool may_ride_alone = (f & kMoves) && !candidate && span.end == pos + 1 &&
                              rs.open_rides.empty() && !rs.moving_row && captures.empty() &&
                              !raise && rs.mode == 0 && !(f & kClipsOwn) && !lifted && !excluded &&
                              !ex.old_view_host && ex.placeholder == 0 && !paint_owners.recording();
  if (f & kMoves) {
    // The moving row's reference moves without a paint; a row painted flat paints again.
    if (!may_ride_alone && !candidate) note_live_paint();
    int32_t row = list_row_of(tree, n, slot);
    if (candidate) {
      Point m = tree.moved_by_at(id, win.frame_ms).value_or(Point{});
      double parent_scale = n.laid_scale != 0 ? scale / n.laid_scale : scale;
      double ox = m.x * parent_scale, oy = m.y * parent_scale;
      double rx = x - ox, ry = y - oy;
      if (auto ride =
              find_row_ride(win, id, stamp, rx, ry, alpha, rx + width, ry + height, scale)) {
        const double* c = top_clip_numbers();
        reuse_row_ride(win, *ride, id, rx - ride->x, ry - ride->y, scale, ox, oy,
                       {c[0], c[1], c[2], c[3]});
        ++stats.rows_reused;
        stats.kept_instances += ride->count;
        return true;
      }
      open_moving_row(win, id, row, number, rx, ry, alpha, rx + width, ry + height, scale, ox, oy,
                      static_cast<int32_t>(clip_owners.size()),
                      static_cast<int32_t>(after_children.size()));
      clip_owners.push_back(span);
      row_span = span;
    } else {
      note_moved_row(row, id);
    }
  }
  // 4. Damage watch.
  if (!damage_watched.empty() && !rs.damage_suppressed &&
      std::find(damage_watched.begin(), damage_watched.end(), id) != damage_watched.end())
    note_damage(x, y, width, height);

  // 5. Rides.
  if (scopes_empty && !lifted && !excluded) {
    bool primary = false, steady = false;
    // Only an old-view host can want one (wants_old_view_ride's first condition).
    bool old_ride =
        ex.old_view_host && wants_old_view_ride(ex.old_view_host, has_old_view, ex.placeholder != 0,
                                                full_window_old_view, old_view_rides_held());
    if (rs.open_primary == 0 &&
        (((f & kKeyedRow) && box_inside_top_clip_on_an_axis(width, height, x, y)) || old_ride)) {
      abandon_steady_rides();
      ride_spans.resize(rs.open_rides.size());
      primary = true;
    } else if (!rs.open_rides.empty() || !rs.moving_row) {
      bool enough = span.end - span.pos - 1 >= 2 || (f & kHasWords);
      steady = ride_steady(
          id, stamp, number, x, y, alpha,
          enough && !(f & kKeyedRow) && !ex.old_view_host && ex.placeholder == 0 && !ex.glass);
    }
    if (primary || steady) {
      if (auto ride = find_ride(win, id, stamp, x, y, alpha, scale, x + width, y + height,
                                ex.old_view_host)) {
        put_ride(*ride, id, x - ride->x, y - ride->y);
        ++stats.rides_reused;
        stats.kept_instances += ride->count;
        return true;
      }
      if (steady && ride_table.has(id)) {
        ride_forget(id);
      } else {
        open_ride(win, id, number, x, y, alpha, x + width, y + height, width, height,
                  ex.old_view_host, steady, static_cast<int32_t>(clip_owners.size()),
                  static_cast<int32_t>(after_children.size()));
        ride_spans.push_back(span);
        ++stats.rides_opened;
      }
    }
  }

  // 6. The node counts into what is open.
  note_painted_node(id, x, y, scale, n.painted->width, n.painted->height, ex.old_view_host,
                    ex.placeholder != 0 || ex.glass);
  const bool has_picture = held_in(picture_steps, id);
  // 7. Too faint to paint: its children still are, each with its own opacity.
  if (alpha <= 0.002) {
    if (hooks.reveal_at)
      if (auto r = hooks.reveal_at(id, win.frame_ms); r && r->first)
        clock_read_until(r->second, "src/ui/view_host/paint_pass.cpp reveal");
    if (has_picture && ex.placeholder == 0)
      note_picture(win, id, x, y, scale, alpha, false, *picture_steps.get(id));
    return false;
  }
  // 8. Inside an ancestor that draws its placeholder as one box.
  if (ex.placeholder_level == 2) return false;
  // 9.
  const bool never_culled = f & kNeverCulled;
  const double turn = never_culled ? tree.turn_of(id) : 0;
  if (turn != 0) spoil_open_ride();
  // 10. A layer root paints the deferred layers below its own first.
  if (tree.layer_of_id(id) >= 0 && tree.is_layer_root(id)) {
    spoil_open_ride();
    close_until(std::nullopt);
    close_raise_range(std::nullopt);
    paint_lower_layers(win, root, tree.layer_of_id(id), painted);
  }
  // 11. A raised node's instances move to the end of its layer.
  if (!raise && ex.raised &&
      (!layer_paint_state().raise_marks.empty() ||
       (raised_node_count() && raised_node_count()() > 0))) {
    spoil_open_ride();
    spoil_moving_row();
    const double* c = top_clip_numbers();
    raise = RaiseRange{span, win.instances.count, {c[0], c[1], c[2], c[3]}};
  }
  const bool clips_children = f & kClipsChildren, clips_own = f & kClipsOwn;
  auto radii_of = [&](double s) -> std::array<double, 4> {
    if (ex.radii)
      return {(*ex.radii)[0] * s, (*ex.radii)[1] * s, (*ex.radii)[2] * s, (*ex.radii)[3] * s};
    double r = n.paint.radius * s;
    return {r, r, r, r};
  };
  auto push_box_clip = [&](const std::array<double, 4>& b, const std::array<double, 4>& r) {
    push_clip_box(b[0], b[1], std::max(0.0, b[2]), std::max(0.0, b[3]), r[0], r[1], r[2], r[3]);
    clip_owners.push_back(span);
  };
  // 12. Own clip.
  const double c_off = ex.own_text_offset > 0 ? ex.own_text_offset : 0;
  if (clips_own || c_off > 0) {
    push_box_clip(clip_rect_for_axes(clips_own ? ex.clip_axes : 1, x, y, width,
                                     std::max(0.0, n.painted->height - c_off) * scale),
                  radii_of(scale));
  }
  // 13. A shared-node handover's clip.
  if (ex.handover_clip) {
    const std::array<double, 4>& h = *ex.handover_clip;
    push_box_clip({h[0], h[1], std::max(0.0, h[2]), std::max(0.0, h[3])}, ex.handover_radii);
  }
  if (n.shared_handover)
    if (std::optional<BoundsBox> k = shared_clip(tree, id)) {
      std::array<double, 4> r = shared_corner_radii(tree, id).value_or(radii_of(1));
      push_box_clip({k->left, k->top, k->right - k->left, k->bottom - k->top}, r);
    }
  // 14. The node's own instances are those from S on.
  const int32_t S = win.instances.count;
  int32_t deferred = -1;
  std::optional<std::pair<bool, double>> own_reveal;
  bool reveal_asked = false;
  bool own_border_held = false;  // its border waits in part_border
  bool painted_own = false;      // its own instances were painted here (not culled or stood in for)
  PaintedAt* at = nullptr;
  if (ex.old_view_host) {
    // 15. An old view's records paint in the host's place.
    lists.old_view_mark = window_entry_of(id);
    note_live_paint();
    if (ex.placeholder != 0) {
      double r = std::min(n.paint.radius * scale, std::min(width, height) / 2);
      push_box(win.instances, x, y, width, height, r, ex.placeholder, 0, 0, alpha);
    } else if (full_window_old_view) {
      align_blocks(win.instances);
      paint_children_plain(win, root, alpha);
    } else if (has_old_view) {
      if (!clip_owners.empty()) note_island_clip(id, lists.old_view_mark);
      paint_old_view(win, id, [&] {
        if (hooks.paint_old_view_record) hooks.paint_old_view_record(win, id);
      });
      if (rs.moving_row) rest_moving_row(win, S);
    }
  } else {
    // 16. Culling: a box wholly outside the clip paints nothing (its picture is only sized).
    bool culled = !never_culled && stretch_scopes.empty() && !ex.clip_adjust &&
                  !(ex.halo_radius > 0) && !(ex.paint_extra > 0) &&
                  outside_top_clip(x, y, width, height);
    if (culled) {
      if (has_picture && ex.placeholder == 0)
        note_picture(win, id, x, y, scale, alpha, false, *picture_steps.get(id));
      if (n.paint.image && ex.placeholder == 0)
        note_picture(win, id, x, y, scale, alpha, false, node_image_step(id));
    } else if (ex.placeholder_level == 1) {
      double r = std::min(n.paint.radius * scale, std::min(width, height) / 2);
      push_box(win.instances, x, y, width, height, r, ex.placeholder, 0, 0, alpha);
    } else {
      if (outermost && !ex_p && scopes_empty && scale == 1 && turn == 0 && !raise &&
          !rs.moving_row && captures.empty() && !paint_owners.recording() &&
          !(f & (kClipsOwn | kClipsChildren | kMoves))) {
        if (painted_at.size() <= static_cast<size_t>(slot))
          painted_at.resize(static_cast<size_t>(slot) + 1);
        at = &painted_at[static_cast<size_t>(slot)];
        *at = PaintedAt{n.generation,
                        number,
                        S,
                        0,
                        -1,
                        pool_clip(),
                        f,
                        0,
                        x,
                        y,
                        alpha,
                        ux,
                        uy,
                        n.paint.drawn_off.x,
                        n.paint.drawn_off.y};
      }
      // Its reveal, asked before the paint: a node revealing writes its instances after.
      if (at != nullptr && keyed_runs && hooks.reveal_at && hooks.reveal_paint) {
        own_reveal = hooks.reveal_at(id, win.frame_ms);
        reveal_asked = true;
      }
      copy_may_stand = at != nullptr && at->clip >= 0 && keyed_runs && !own_reveal &&
                       !(hooks.paint_focus_ring && n.paint.ring.size != 0);
      if (copy_may_stand) copy_clip_hash = clip_pool_hashes[static_cast<size_t>(at->clip)];
      deferred = paint_view_node(win, tree, slot, x, y, alpha, scale, ux, uy, turn,
                                 ex_p && ex.content_insets ? content_insets(tree, id) : BoxShift{});
      copy_may_stand = false;
      own_border_held = part_border_held;
      part_border_held = false;
      painted_own = true;
      // A recording copied in is the node's too.
      if (paint_owners.recording())
        for (int32_t i = S; i < win.instances.count; ++i) note_owner(i);
      if (ex.radii && win.instances.count > S) apply_corner_radii(win, radii_of(scale));
    }
  }
  // 17. The focus ring.
  int32_t ring = -1;
  if (hooks.paint_focus_ring && ex.placeholder == 0 && n.paint.ring.size != 0)
    ring = hooks.paint_focus_ring(win, tree, id, x, y, width, height);
  // 18. Children clip.
  if (clips_children && !clips_own) {
    std::array<double, 4> b = clip_rect_for_axes(
        ex.clip_axes, x, y, width, std::max(0.0, n.painted->height + ex.clip_past) * scale);
    const double widened_h = b[3];
    std::array<double, 4> r = radii_of(scale);
    if (ex.clip_adjust && ex.clip_axes == 0) {
      const std::array<double, 4>& a = *ex.clip_adjust;
      b = {b[0] + a[0] * scale, b[1] + a[1] * scale, std::max(0.0, b[2] + a[2] * scale),
           std::max(0.0, b[3] + a[3] * scale)};
      if (ex.clip_adjust_radii)
        r = {(*ex.clip_adjust_radii)[0] * scale, (*ex.clip_adjust_radii)[1] * scale,
             (*ex.clip_adjust_radii)[2] * scale, (*ex.clip_adjust_radii)[3] * scale};
    }
    push_box_clip(b, r);
    if (ex.horizontal_clip) {
      double W0 = n.painted->width;
      double a = std::clamp(ex.horizontal_clip->first, 0.0, std::max(0.0, W0));
      double bb = std::clamp(ex.horizontal_clip->second, 0.0, std::max(0.0, W0));
      push_clip(x + a * scale, y, x + std::max(a, bb) * scale, y + widened_h);
      clip_owners.push_back(span);
    }
  }
  // 19. Fades of enclosing scopes reach what this node painted.
  for (const FadeScope& fs : fade_scopes) {
    if (escapes_scope(tree, id, fs.node)) continue;
    for (int32_t i = S; i < win.instances.count; ++i) {
      size_t q = static_cast<size_t>(i) * kInstanceSize;
      widen_fade_y(win.instances.numbers.data(), q, fs.rect[1], fs.fades[1], fs.rect[3],
                   fs.fades[3]);
      widen_fade_x(win.instances.numbers.data(), q, fs.rect[0], fs.fades[0], fs.rect[2],
                   fs.fades[2]);
    }
  }
  // 20. Reveals.
  if (hooks.reveal_at && hooks.reveal_paint) {
    if (!reveal_asked) own_reveal = hooks.reveal_at(id, win.frame_ms);
    if (own_reveal) reveal_spans.push_back(span);
    if (!reveal_spans.empty()) hooks.reveal_paint(win, id, S, win.instances.count);
  }
  // 21. Own fades.
  std::array<double, 4> fades{0, 0, 0, 0};
  if (ex.content_reach) {
    const double half = n.painted->height / 2;
    fades = {0, fade_length(ex.content_reach->first, half), 0,
             fade_length(ex.content_reach->second, half)};
  } else if (f & kHasFades) {
    fades = tree.fades_of(id);
  }
  if (fades[0] > 0 || fades[1] > 0 || fades[2] > 0 || fades[3] > 0) {
    spoil_open_ride();
    double past = clips_children && !clips_own ? ex.clip_past : 0;
    fade_scopes.push_back(
        {span,
         id,
         {x, y, x + width, y + std::max(0.0, n.painted->height + past) * scale},
         {fades[0] * scale, fades[1] * scale, fades[2] * scale, fades[3] * scale}});
  }
  // 22. Stretch of enclosing scopes, innermost first.
  if (hooks.stretch_instances)
    for (size_t k = stretch_scopes.size(); k-- > 0;) {
      const StretchScope& st = stretch_scopes[k];
      if (escapes_scope(tree, id, st.node)) continue;
      hooks.stretch_instances(win, S, win.instances.count, st.stretch, st.top, st.height,
                              st.clip_top, st.clip_bottom);
    }
  // 23. Own stretch.
  if (ex.stretch != 0) {
    spoil_open_ride();
    const double* c = top_clip_numbers();
    stretch_scopes.push_back({span, id, ex.stretch, y, height, clips_children ? c[1] : y,
                              clips_children ? c[3] : y + height});
    if (!rs.damage_suppressed) note_stretch(id, ex.stretch, x, y, width, height);
  }
  // 24. The border and ring drawn over the children wait for the end of the subtree.
  if (own_border_held) {
    borders_after.push_back(std::move(part_border));
    after_children.push_back({span, static_cast<int32_t>(borders_after.size() - 1), at != nullptr,
                              part_border_key, part_border_stamp});
  }
  if (deferred >= 0 || ring >= 0) {
    const int32_t taken = take_deferred(win, deferred, ring, deferred_taken);
    for (int32_t k = 0; k < taken; ++k) {
      taken_after.push_back(deferred_taken[static_cast<size_t>(k)]);
      after_children.push_back(
          {span, static_cast<int32_t>(taken_after.size() - 1), at != nullptr && ring < 0});
    }
  }
  if (at != nullptr) {
    at->count = win.instances.count - S;
    if (ring >= 0 || !reveal_spans.empty()) at->clip = -1;
  }
  // 25. A stacking layer settles what was painted below it.
  if (ex.starts_stacking_layer && rs.mode != 1) {
    if (!layer_paint_state().queue3.empty()) paint_layer_queue(win);
    close_raise_range(std::nullopt);
    settle_raised();
  }
  // 26. Noted once its own instances are final and stay where they are (a border or ring
  // taken out for after the children moves them).
  if (may_ride_alone) {
    if (painted_own && deferred < 0 && ring < 0 && !ex.starts_stacking_layer) {
      const Point m = tree.moved_by_offset(n);
      note_riders(win.instances, S, win.instances.count, id, m.x, m.y, scale);
    } else {
      note_live_paint();
    }
  }
  return false;
}

Pass* running = nullptr;

}  // namespace

PaintPassStats& paint_pass_stats() { return stats; }

bool ride_excluded(Tree& t, NodeId node, double time) {
  if (under_scrolled_row(t, node)) return true;
  const PaintPassHooks& hooks = paint_pass_hooks();
  return hooks.reveal_at && hooks.reveal_at(node, time).has_value();
}

bool escapes_scope(const Tree& t, NodeId node, NodeId scope) {
  if (paint_extras.count() == 0 || !t.is_live(node)) return false;
  for (int32_t s = node.slot; s >= 0 && s != scope.slot; s = t.node(s).parent) {
    const NodePaintExtras* ex = paint_extras.get(NodeId{s, t.node(s).generation});
    if (ex && ex->escape_link && *ex->escape_link == scope) return true;
  }
  return false;
}

bool has_turn_origin(const Tree& t, NodeId node) {
  return t.is_live(node) && !(t.node(node.slot).paint.scale_origin == ScaleOrigin{});
}

BoxShift content_insets(const Tree& t, NodeId node) {
  BoxShift b;
  if (!t.is_live(node) || !paint_extras.slot_count()) return b;
  const NodePaintExtras* ex = paint_extras.get(node);
  if (ex == nullptr || !ex->content_insets) return b;
  const std::array<double, 4>& i = *ex->content_insets;
  b = {i[0], i[1], i[2], i[3], ex->content_insets_radii};
  return b;
}

namespace {
struct PlacingSeen {
  const Tree* tree{nullptr};
  int64_t changes{0};
};
PlacingSeen placing_seen;
bool moved_flag = false;
StalePaintSweep sweep_state;
std::map<int32_t, Rect4> island_clip_map;
}  // namespace

bool take_placing_moved(Tree& t) {
  const int64_t now = t.stats.placements_changed;
  const bool moved = placing_seen.tree == &t && placing_seen.changes != now;
  placing_seen = {&t, now};
  return moved;
}

bool& moved_this_frame() { return moved_flag; }

StalePaintSweep& stale_paint_sweep() { return sweep_state; }

namespace {
// Recordings of plainly painted nodes a rebuild let go, by the key of the look they were made
// from, for the nodes it makes in the same frame: a node painted with no recording of its own
// takes one whose look is its own. Emptied at the frame's end.
// The number of the last outermost pass that listed the frame's parts.
int32_t last_keyed_pass = 0;
struct HandedRecordings {
  struct Entry {
    uint64_t key{0};
    int32_t next{-1};
    std::shared_ptr<RecordedPaint> rec;
  };
  std::vector<Entry> entries;
  std::vector<int32_t> heads;  // a power of two of chains; -1 ends one
  int32_t live{0};
  size_t any_from{0};  // entries below it may still hold a recording
  // The entry of the recording the last frame copied in at each place: a new node painted
  // there takes the one that lay where it lands before any other of its look.
  std::vector<int32_t> by_place;
  std::vector<int32_t> places;  // the places written in `by_place`

  void chain_all(size_t buckets) {
    heads.assign(buckets, -1);
    for (size_t i = 0; i < entries.size(); ++i) {
      const size_t b = entries[i].key & (buckets - 1);
      entries[i].next = heads[b];
      heads[b] = static_cast<int32_t>(i);
    }
  }
  void add(uint64_t key, std::shared_ptr<RecordedPaint> r) {
    if ((entries.size() + 1) * 2 > heads.size()) chain_all(std::max<size_t>(64, heads.size() * 2));
    const size_t b = key & (heads.size() - 1);
    const int32_t place = r->put_pass == last_keyed_pass ? r->put_at : -1;
    entries.push_back(Entry{key, heads[b], std::move(r)});
    heads[b] = static_cast<int32_t>(entries.size() - 1);
    any_from = entries.size();
    ++live;
    if (place >= 0) {
      if (by_place.size() <= static_cast<size_t>(place))
        by_place.resize(static_cast<size_t>(place) + 1, -1);
      by_place[static_cast<size_t>(place)] = heads[b];
      places.push_back(place);
    }
  }
  // The recording copied in at `place` last frame, when it is still here and `fits` accepts
  // it; its chain passes over the emptied entry.
  template <class Fits>
  std::shared_ptr<RecordedPaint> take_at(int32_t place, const Fits& fits) {
    if (live == 0 || place < 0 || static_cast<size_t>(place) >= by_place.size()) return nullptr;
    const int32_t at = by_place[static_cast<size_t>(place)];
    if (at < 0) return nullptr;
    Entry& e = entries[static_cast<size_t>(at)];
    if (!e.rec || e.rec.use_count() != 1 || !fits(*e.rec)) return nullptr;
    --live;
    return std::move(e.rec);
  }
  // The first recording under the key that `fits` accepts; entries taken before are unlinked
  // as they are passed, so many equal looks are taken one after another without a walk.
  template <class Fits>
  std::shared_ptr<RecordedPaint> take(uint64_t key, const Fits& fits) {
    if (live == 0) return nullptr;
    int32_t* link = &heads[key & (heads.size() - 1)];
    while (*link >= 0) {
      Entry& e = entries[static_cast<size_t>(*link)];
      if (!e.rec) {
        *link = e.next;
        continue;
      }
      if (e.key == key && e.rec.use_count() == 1 && fits(*e.rec)) {
        *link = e.next;
        --live;
        return std::move(e.rec);
      }
      link = &e.next;
    }
    return nullptr;
  }
  // Any recording, for its storage; its chain passes over the emptied entry.
  std::shared_ptr<RecordedPaint> take_any() {
    while (live > 0 && any_from > 0) {
      Entry& e = entries[--any_from];
      if (!e.rec) continue;
      std::shared_ptr<RecordedPaint> r = std::move(e.rec);
      --live;
      if (r.use_count() == 1) return r;
    }
    return nullptr;
  }
  void clear() {
    entries.clear();
    for (int32_t p : places) by_place[static_cast<size_t>(p)] = -1;
    places.clear();
    any_from = 0;
    if (!heads.empty()) std::fill(heads.begin(), heads.end(), -1);
    live = 0;
  }
};
HandedRecordings handed_recordings;
}  // namespace

void sweep_stale_paint(double s) {
  StalePaintSweep& sw = sweep_state;
  // The atlas counts its placements; another count means glyphs were placed anew.
  const int32_t atlas = frame_atlas_generation();
  if (atlas != sw.atlas) {
    sw.atlas = atlas;
    sw.force = true;
  }
  if (!sw.force && sw.scale && *sw.scale == s) return;
  sw.force = false;
  sw.scale = s;
  ++sw.sweeps;
  // Recordings waiting for a new node are held by no table this sweep reads.
  handed_recordings.clear();
  // Cells are held at the scale the words painters place glyphs at.
  const double placed_at = text_engine().device_scale;
  std::vector<NodeId> gone;
  for (const NodeId& id : recorded_paint_table.entries()) {
    const std::shared_ptr<RecordedPaint>* r = recorded_paint_table.get(id);
    if (r && *r && !(*r)->glyph_deps.empty() &&
        !glyphs_still_placed((*r)->glyph_deps, placed_at, false))
      gone.push_back(id);
  }
  for (const NodeId& id : gone) recorded_paint_table.remove(id);
  if (!gone.empty()) ++rides().picture_generation;
  gone.clear();
  for (const NodeId& id : ride_table.entries()) {
    const std::shared_ptr<Ride>* r = ride_table.get(id);
    if (r == nullptr || !*r) continue;
    for (const std::vector<double>& deps : (*r)->glyph_deps)
      if (!deps.empty() && !glyphs_still_placed(deps, placed_at, false)) {
        gone.push_back(id);
        break;
      }
  }
  for (const NodeId& id : gone) ride_release(id);
}

std::map<int32_t, Rect4>& island_clips() { return island_clip_map; }

void paint_children_plain(WindowTree& w, int32_t record, double opacity,
                          const std::function<bool(int32_t)>& skip) {
  if (!record_painter() || record < 0 || record >= w.node_count) return;
  for (int32_t c = w.node(record).first_child; c >= 0 && c < w.node_count;
       c = w.node(c).next_sibling)
    if (!skip || !skip(c)) record_painter()(w, c, opacity);
}
int32_t& theme_generation() { return theme_gen; }

NodeExtrasDraw& node_extras_draw() {
  static NodeExtrasDraw draws = [](const Tree&, const Node& n) {
    return record_extras_of(n) != nullptr;
  };
  return draws;
}

NodeId& node_being_recorded() {
  static NodeId id;
  return id;
}

namespace {

// Recordings given up this frame. Whether another holder still shares one is asked as it is
// taken, when its storage is read anyway: asked as it is given up, it cost a cache miss for
// every node a rebuild lets go.
std::vector<std::shared_ptr<RecordedPaint>> spare_recordings;

std::shared_ptr<RecordedPaint> spare_recording() {
  while (!spare_recordings.empty()) {
    std::shared_ptr<RecordedPaint> r = std::move(spare_recordings.back());
    spare_recordings.pop_back();
    if (r.use_count() == 1) return r;
  }
  if (std::shared_ptr<RecordedPaint> r = handed_recordings.take_any()) return r;
  return std::make_shared<RecordedPaint>();
}
}  // namespace

void drop_recording(NodeId id) {
  if (std::shared_ptr<RecordedPaint>* r = recorded_paint_table.get(id);
      r != nullptr && *r && spare_recordings.size() < 4096)
    spare_recordings.push_back(std::move(*r));
  recorded_paint_table.remove(id);
}

void forget_spare_recordings() {
  spare_recordings.clear();
  handed_recordings.clear();
}

bool hand_over_recording(NodeId gone) {
  std::shared_ptr<RecordedPaint>* r = recorded_paint_table.get(gone);
  if (r == nullptr || !*r || !(*r)->look_kept || (*r)->colours.stale) return false;
  const uint64_t key = (*r)->look_key;
  handed_recordings.add(key, std::move(*r));
  recorded_paint_table.remove(gone);
  return true;
}

void prefetch_repainted(const Tree& tree, NodeId id) {
  if (id.slot < 0 || id.slot >= tree.size()) return;
  const Node& n = tree.node(id.slot);
  __builtin_prefetch(&n.generation);
  __builtin_prefetch(&n.repaint_change);
  const size_t slot = static_cast<size_t>(id.slot);
  if (slot < painted_at.size()) __builtin_prefetch(&painted_at[slot]);
  if (slot < stamps.size()) __builtin_prefetch(&stamps[slot]);
}

void repainted_recording(Tree& tree, NodeId id) {
  const uint8_t change = tree.is_live(id) ? tree.take_repaint_change(id.slot) : 2;
  if (PaintedAt* e = painted_at_of(id.slot, id.generation, in_place.pass))
    e->changes = std::max(e->changes, change);
  std::shared_ptr<RecordedPaint>* r = recorded_paint_table.get(id);
  // A node made anew holds no recording yet: there is nothing to let go.
  if (r == nullptr) return;
  if (*r && r->use_count() == 1 && (*r)->colours.able) {
    // Taken already this frame (0) leaves the recording as the first take left it.
    if (change == 1 || (change == 0 && (*r)->colours.stale)) {
      (*r)->colours.stale = true;
      return;
    }
  }
  drop_recording(id);
}

void clear_recording(RecordedPaint& r) {
  // Every value back to its made one, the lists emptied but keeping their storage. Set one by
  // one: assigning a whole blank recording costs more than the recording itself.
  static const RecordedPaint blank;
  PaintRecording& g = r.recording;
  const PaintRecording& b = blank.recording;
  g.instances.clear();
  g.owners.clear();
  g.classes.clear();
  // The block is handed out only with pieces: a recording that listed none left it as made,
  // and is spared the look at it (a cache miss a node in a recolour).
  const bool had_pieces = !g.pieces.empty();
  g.pieces.clear();
  g.pieces_key = b.pieces_key;
  g.snaps.clear();
  // A block still listed by the window's pieces is not this recording's alone.
  if (!g.piece_blocks)
    g.piece_blocks = std::make_shared<PieceBlock>();
  else if (had_pieces && g.piece_blocks.use_count() == 1)
    *g.piece_blocks = PieceBlock{};
  else if (had_pieces)
    g.piece_blocks = std::make_shared<PieceBlock>();
  g.glass_index = b.glass_index;
  g.glass_group = b.glass_group;
  g.glass_off = b.glass_off;
  g.scale = b.scale;
  g.x_at = b.x_at;
  g.centre_x = b.centre_x;
  g.centre_y = b.centre_y;
  g.box_end = b.box_end;
  g.edge_apart = b.edge_apart;
  g.edge_index = b.edge_index;
  g.overflow_start = b.overflow_start;
  g.overflow_end = b.overflow_end;
  g.width = b.width;
  g.height = b.height;
  r.theme_stamp = blank.theme_stamp;
  r.theme_bound = blank.theme_bound;
  r.scale_bound = blank.scale_bound;
  r.scale = blank.scale;
  r.x_phase = blank.x_phase;
  r.border_above = blank.border_above;
  r.pivot_x = blank.pivot_x;
  r.pivot_y = blank.pivot_y;
  r.border_index = blank.border_index;
  r.has_text = blank.has_text;
  r.glyph_deps.clear();
  r.glyph_pieces.clear();
  r.links.words.reset();
  r.links.areas.clear();
  r.links.held.reset();
  r.pressed_link = blank.pressed_link;
  r.colours = blank.colours;
  r.placed_groups.clear();
  r.look_key = blank.look_key;
  r.look_kept = blank.look_kept;  // what `look` holds is read only while this is set
  r.written = next_recording_write();
  r.put_at = blank.put_at;
  r.put_pass = blank.put_pass;
  // A field added to either record must be reset above.
  static_assert(sizeof(PaintRecording) == 232 && sizeof(RecordedPaint) == 656,
                "reset every field of a recording in clear_recording");
}

NodeRecorder& node_recorder() {
  static NodeRecorder recorder = record_node_plainly;
  return recorder;
}

namespace {

// The installed recorder is nearly always the node painter: called straight, a fresh node pays
// no call through the hook's function object.
void run_node_recorder(RecordedPaint& out, WindowTree& window, const Tree& tree, const Node& n,
                       double width, double height, bool border_above) {
  using Plain =
      void (*)(RecordedPaint&, WindowTree&, const Tree&, const Node&, double, double, bool);
  const NodeRecorder& recorder = node_recorder();
  if (const Plain* f = recorder.target<Plain>(); f != nullptr && *f == &record_node_paint)
    record_node_paint(out, window, tree, n, width, height, border_above);
  else
    recorder(out, window, tree, n, width, height, border_above);
}

}  // namespace

void record_node_plainly(RecordedPaint& out, WindowTree& window, const Tree& tree, const Node& n,
                         double width, double height, bool border_above) {
  clear_recording(out);
  InstanceArray& arr = window.instances;
  const int32_t start = arr.count;
  const PaintRecord& p = drawn_paint_record(n);
  if (p.shadow.size > 0 && (p.shadow.colour & 0xffu) != 0) {
    push_inst(arr, 0, 0, width, height, p.radius, static_cast<double>(InstanceKind::shadow),
              p.shadow.size, 0, p.shadow.colour, 1.0, 0, 0, 0, 1.0);
  }
  uint32_t ground = p.ground_over.value_or(p.ground.value_or(0));
  bool edge_now = p.edge.width > 0 && p.edge.colour != 0 && !border_above;
  const GroundBox& gd = tree.ground_drawn(node_being_recorded());
  if (!gd.is_zero()) {
    // A ground drawn off the laid box keeps the edge on the box.
    if (ground != 0)
      push_box(arr, gd.dx, gd.dy, std::max(0.0, width + gd.dw), std::max(0.0, height + gd.dh),
               p.radius, ground, 0, 0, 1.0);
    if (edge_now) push_box(arr, 0, 0, width, height, p.radius, 0, p.edge.width, p.edge.colour, 1.0);
  } else if (ground != 0 || edge_now) {
    push_box(arr, 0, 0, width, height, p.radius, ground, edge_now ? p.edge.width : 0,
             edge_now ? p.edge.colour : 0, 1.0);
  }
  if (!p.words.empty()) {
    // The words as one run box of their laid line; the text painter replaces this.
    double size = p.words_look.size;
    double run = std::min(width, size * 0.5 * static_cast<double>(p.words.size()));
    push_inst(arr, 0, std::max(0.0, (height - p.words_look.line_height) / 2), run,
              p.words_look.line_height, 0, static_cast<double>(InstanceKind::glyph), size, 0,
              p.ink.value_or(0x000000ffu), 1.0, 0, static_cast<double>(p.words.size()), 0, 0);
    out.has_text = true;
  }
  if (border_above && p.edge.width > 0) {
    out.border_index = arr.count - start;
    push_box(arr, 0, 0, width, height, p.radius, 0, p.edge.width, p.edge.colour, 1.0);
  }
  out.recording.instances.assign(
      arr.numbers.begin() + static_cast<ptrdiff_t>(start) * kInstanceSize,
      arr.numbers.begin() + static_cast<ptrdiff_t>(arr.count) * kInstanceSize);
  out.recording.width = width;
  out.recording.height = height;
  out.recording.box_end = out.recording.count();
  arr.count = start;
}

void move_instance(std::vector<double>& a, int32_t i, double dx, double dy) {
  double* p = a.data() + static_cast<size_t>(i) * kInstanceSize;
  p[0] += dx;
  p[16] += dx;
  p[18] += dx;
  p[1] += dy;
  p[17] += dy;
  p[19] += dy;
  if (p[53] > 0) p[52] += dy;
  if (p[55] > 0) p[54] += dy;
  if (p[57] > 0) p[56] += dx;
  if (p[59] > 0) p[58] += dx;
  if (inst_clip_rounded(a, i)) {
    p[40] += dx;
    p[42] += dx;
    p[41] += dy;
    p[43] += dy;
  }
  if (p[32] != 0) {
    p[33] += dx;
    p[34] += dy;
  }
}

bool inst_clip_rounded(const std::vector<double>& a, int32_t i) {
  const double* p = a.data() + static_cast<size_t>(i) * kInstanceSize;
  return p[44] > 0 || p[45] > 0 || p[46] > 0 || p[47] > 0;
}

bool inst_outer_clip_is_top(const std::vector<double>& a, int32_t i, size_t start) {
  const std::vector<double>& c = clip_stack().numbers;
  if (start + 12 > c.size()) return false;
  const double* p = a.data() + static_cast<size_t>(i) * kInstanceSize;
  for (size_t k = 0; k < 12; ++k)
    if (!(p[40 + k] == c[start + k])) return false;
  return true;
}

std::array<double, 4> clip_rect_for_axes(int32_t axes, double x, double y, double w, double h) {
  if (axes == 1) return {x - 100000, y, w + 200000, h};
  if (axes == 2) return {x, y - 100000, w, h + 200000};
  return {x, y, w, h};
}

int32_t take_deferred(WindowTree& window, int32_t a, int32_t b, std::array<TakenInstance, 2>& out) {
  TakeBookkeeping books;
  books.group_ref_positions = &rides().group_refs;
  int32_t hi = std::max(a, b), lo = std::min(a, b);
  if (hi < 0) return 0;
  const bool two = lo >= 0 && lo != hi;
  out[two ? 1 : 0] = take_instance(window.instances, hi, books);
  if (two) out[0] = take_instance(window.instances, lo, books);
  return two ? 2 : 1;
}

namespace {
bool extras_draw_of(const Tree& tree, const Node& n) {
  const NodeExtrasDraw& draws = node_extras_draw();
  return draws && draws(tree, n);
}
}  // namespace

// Run for every node painted: what it calls in this unit is taken in.
[[gnu::flatten]] int32_t paint_view_node(WindowTree& w, Tree& tree, int32_t slot, double x,
                                         double y, double opacity, double scale, double offset_x,
                                         double /*offset_y*/, double turn, const BoxShift& insets) {
  Node& n = tree.node(slot);
  NodeId id{slot, n.generation};
  const PaintRecord& p = n.paint;
  // Read before a recording can run a pass of its own.
  const uint64_t clip_hash = copy_clip_hash;
  const bool field = held_in(field_painters, id), stream = held_in(stream_views, id);
  const bool picture = held_in(picture_steps, id);
  const bool image = p.image != nullptr;
  // The node is the walk's own, live: its scale origin is read where it lies.
  const bool turn_origin = n.alive && !(p.scale_origin == ScaleOrigin{});
  // 1. Nothing of its own to draw: its recording goes.
  const bool extras_draw = extras_draw_of(tree, n);
  if (!p.draws_anything(p.ring, false) && !field && !stream && !picture && !extras_draw) {
    recorded_paint_table.remove(id);
    outline_cache_entries.remove(id);
    tree_paint_records.remove(id);
    return -1;
  }
  const double width = n.painted->width, height = n.painted->height;
  // 2. A border drawn after what lies inside the box.
  bool live_child = false;
  for (int32_t c : n.children)
    if (tree.node(c).alive) {
      live_child = true;
      break;
    }
  const bool border_above =
      p.edge.width > 0 &&
      (live_child || picture || image || !p.words.empty() || !p.words_runs.empty() ||
       !p.shapes.empty() || field || stream || extras_draw);
  // 4. Reuse of the recording.
  std::shared_ptr<RecordedPaint>* held = recorded_paint_table.get(id);
  // A node without one takes the recording of a node let go whose look was its own.
  if ((held == nullptr || !*held) && handed_recordings.live > 0 && !field && !stream && !picture &&
      !turn_origin)
    if (std::optional<PlainLook> look =
            plain_look(tree, id, n, width, height, border_above, false)) {
      auto fits = [&](const RecordedPaint& r) { return recorded_look_is(r, n, *look); };
      // The one that lay where this node lands first, told by its fields: its copy there may
      // stand as it is. Another is looked up by the look's key.
      std::shared_ptr<RecordedPaint> taken = handed_recordings.take_at(w.instances.count, fits);
      if (!taken) {
        key_look(*look, n);
        taken = handed_recordings.take(look->key, fits);
      }
      if (taken) {
        recorded_paint_table.set(id, std::move(taken));
        held = recorded_paint_table.get(id);
        ++stats.recordings_handed;
      }
    }
  bool reuse = held != nullptr && *held;
  // A new ground alone is written into the recording's boxes; else it is recorded again.
  if (reuse && (*held)->colours.stale)
    reuse = held->use_count() == 1 && recolour_recording(**held, n);
  if (reuse) {
    const RecordedPaint& r = **held;
    reuse = (!r.theme_bound || r.theme_stamp == theme_gen) &&
            (!r.scale_bound || r.scale == w.scale) && r.border_above == border_above;
    // Its glyphs must still sit in the atlas cells it samples (the check stamps them used).
    reuse =
        reuse && (r.glyph_deps.empty() || !glyph_deps_hold() || glyph_deps_hold()(r.glyph_deps));
    // A press that moved onto, off or between its links shows them anew.
    if (reuse && r.links.words)
      reuse = pressed_link_of(*r.links.words, stable_id_of(id)) == r.pressed_link;
    if (reuse && r.has_text) {
      // A fractional move keeps the recording when its glyphs take their new phase.
      const NodePaintExtras* ex = paint_extras.slot_count() ? paint_extras.get(id) : nullptr;
      const bool no_look = !(ex && ex->halo_radius > 0);
      const bool whole = is_whole_multiple(offset_x - r.x_phase, w.scale);
      reuse = r.scale == w.scale &&
              (whole || (no_look && !r.glyph_pieces.empty() &&
                         rephase_glyphs((*held)->glyph_pieces, offset_x, w.scale)));
      if (reuse) (*held)->x_phase = offset_x;
      // Glyphs placed in their new phase wrote the recording's instances.
      if (reuse && !whole) (*held)->written = next_recording_write();
    }
  }
  // 5. Fresh paint.
  if (!reuse) {
    push_clip_none();
    const NodeId outer = node_being_recorded();
    node_being_recorded() = id;
    // Recorded again where it lies, into the recording it had or one given up.
    std::shared_ptr<RecordedPaint> rec =
        held != nullptr && *held && held->use_count() == 1 ? *held : spare_recording();
    run_node_recorder(*rec, w, tree, n, width, height, border_above);
    node_being_recorded() = outer;
    pop_clip();
    rec->scale = w.scale;
    rec->x_phase = offset_x;
    rec->theme_stamp = theme_gen;
    rec->border_above = border_above;
    if (turn_origin) {
      Point a = tree.scale_anchor(slot, width, height);
      rec->pivot_x = a.x;
      rec->pivot_y = a.y;
    }
    if (held == nullptr || held->get() != rec.get()) {
      recorded_paint_table.set(id, rec);
      held = recorded_paint_table.get(id);
    }
    ++stats.recordings_made;
  }
  const RecordedPaint& rec = **held;
  // 6. Copy it in.
  add_glyph_deps(rec.glyph_deps);
  const int32_t S = w.instances.count;
  // A copy that only its own numbers make (no pieces, glass, owners, border taken out for
  // after the children, live painter, scale, turn or insets) is a part of the frame: where the
  // last frame left the same copy at the same place it stands, and is not compared again.
  const int32_t n_own = rec.recording.count();
  const bool border_last = rec.border_index >= 0 && rec.border_index == n_own - 1;
  const bool part = copy_may_stand && (rec.border_index < 0 || border_last) &&
                    rec.recording.pieces.empty() && rec.recording.glass_index < 0 &&
                    !blit_owner_hook() && !field && !stream && !picture && !image && scale == 1 &&
                    turn == 0 && insets.dx == 0 && insets.dy == 0 && insets.dw == 0 &&
                    insets.dh == 0 && !insets.corners;
  const uint64_t stamp = part ? copy_stamp(rec, x, y, opacity, w.scale, clip_hash) : 0;
  if (part && kept_runs.keep_part(w.instances, copy_key(rec), stamp)) {
    ++stats.copies_left;
  } else {
    view_blit(
        w.instances, (static_cast<int64_t>(id.generation) << 32) | static_cast<uint32_t>(slot),
        rec.recording, x, y, opacity, x, y, insets, w.scale, part && border_last ? n_own - 1 : -1);
    if (part) kept_runs.end_part(w.instances);
  }
  if (part && border_last) {
    const std::vector<double>& clip = clip_stack().numbers;
    if (clip.size() < kClipEntry) fatal_error("paint_view_node: no clip pushed");
    part_border.rec = *held;
    part_border.index = n_own - 1;
    part_border.x = x;
    part_border.y = y;
    part_border.opacity = opacity;
    part_border.scale = w.scale;
    std::copy_n(clip.end() - kClipEntry, kClipEntry, part_border.clip.begin());
    part_border_held = true;
    // Its numbers follow from what the copy's do: the copy's stamp stands for them too.
    part_border_key = copy_key(rec) ^ 1;
    part_border_stamp = stamp;
  }
  (*held)->put_at = part ? S : -1;
  (*held)->put_pass = running != nullptr ? running->number : 0;
  // 7. A scaled node's copy is scaled about its corner.
  if (scale != 1) {
    for (int32_t i = S; i < w.instances.count; ++i) {
      double* q = w.instances.at(i);
      q[0] = x + (q[0] - x) * scale;
      q[1] = y + (q[1] - y) * scale;
      q[2] *= scale;
      q[3] *= scale;
      q[4] *= scale;
      for (int k = 36; k < 40; ++k) q[k] *= scale;
      if (q[5] != 5 && q[5] != 6) q[6] *= scale;
    }
  }
  // 8. Live painters, never recorded; a ride or row holding them is never kept. A node that
  // shows a placeholder runs none of them.
  bool live = field || stream || picture || image;
  if (live) {
    note_live_paint();
    const NodePaintExtras* ex = paint_extras.slot_count() ? paint_extras.get(id) : nullptr;
    live = !(ex && ex->placeholder != 0);
  }
  if (live && picture) note_picture(w, id, x, y, scale, opacity, true, *picture_steps.get(id));
  if (live && image) note_picture(w, id, x, y, scale, opacity, true, node_image_step(id));
  if (live && field) {
    spoil_open_ride();
    spoil_moving_row();
    (*field_painters.get(id))(w, x, y, width* scale, height* scale, scale, opacity);
  }
  if (live && stream) {
    spoil_open_ride();
    spoil_moving_row();
    // The picture fills the content box inside the node's insets.
    double r = p.radius * scale;
    stream_node_paint(w, **stream_views.get(id), x + scale * insets.dx, y + scale * insets.dy,
                      std::max(0.0, width + insets.dw) * scale,
                      std::max(0.0, height + insets.dh) * scale, std::nullopt, {r, r, r, r});
  }
  // 9. Turn about the box centre, or the node's own origin.
  if (turn != 0) {
    ClipEntry c = top_clip_entry();
    double px = x + width * scale / 2, py = y + height * scale / 2;
    if (turn_origin) {
      if (picture || image) {
        std::tie(px, py) = instances_centre(w.instances.numbers, S, w.instances.count);
      } else {
        px = x + rec.pivot_x * scale;
        py = y + rec.pivot_y * scale;
      }
    }
    turn_instances(w.instances.numbers, S, w.instances.count, turn, px, py,
                   {c[0], c[1], c[2], c[3]});
  }
  ++stats.nodes_painted;
  return rec.border_index >= 0 && !(part && border_last) ? S + rec.border_index : -1;
}

void window_paint_pass(WindowTree& window, int32_t root) {
  Tree* tree = current_view_tree.get();
  clear_riders();
  // A pass may lay anything at the places a recolour wrote only the colours of.
  frame_out().colour_only.clear();
  listing.fresh = false;
  keep = PassKeep{};
  laid = PassLaid{};
  if (tree == nullptr) {
    if (record_painter()) record_painter()(window, root, 1.0);
    return;
  }
  live_paint = false;
  const int32_t clock_reads = window.clock_readers.reads;
  window_tree_version->get();
  RideState& rs = rides();
  PaintPassHooks& hooks = paint_pass_hooks();
  PaintPassLists& lists = paint_pass_lists();
  // The last frame's references went with its instances. That frame has been drawn, so the
  // groups let go while it was painted are let go on the host too.
  end_ride_frame();
  let_go_unheld_placed_groups();
  drop_released_groups();
  rs.moved_ids.clear();
  rs.mode = layer_paint_state().mode == 1 ? 1 : 0;
  stats = PaintPassStats{};
  // A pass run inside another leaves the outer one's memory of where nodes painted alone.
  if (running == nullptr) {
    in_place.valid = false;
    clip_pool.clear();
    clip_pool_hashes.clear();
    repaints_since.clear();
  }
  Pass pass;
  const size_t taken_base = taken_after.size(), borders_base = borders_after.size();
  pass.outermost = running == nullptr;
  pass.w = &window;
  pass.t = tree;
  pass.root = root;
  pass.number = ++pass_counter;
  pass.exclusions = has_scrolled_rows(*tree) || hooks.reveal_at;
  // Repaints the window host has not carried over yet (it drops their recordings itself);
  // taken before a sync empties the list.
  for (const NodeId& id : tree->repainted) {
    note_facts_dirty(id);
    repainted_recording(*tree, id);
    stamp_paint_change(*tree, id, pass.number);
  }
  // 2. Handovers queued for this frame start before anything paints.
  tree->start_handovers_now();
  // A sync may change what the placement closures answer: their records move with it.
  auto sync_and_follow = [&] {
    if (!tree_wants_frame(*tree)) return;
    sync_window_tree(*tree, false);
    follow_placements(window);
  };
  sync_and_follow();
  // 3. The pointer-over refresh against the last frame's regions.
  lists.old_view_mark = 0;
  if (hooks.pointer_over_refresh) hooks.pointer_over_refresh(window);
  // 4.
  sync_and_follow();
  moved_flag = take_placing_moved(*tree);
  // 5.
  sweep_stale_paint(window.scale / (rs.zoom > 0 ? rs.zoom : 1));
  island_clip_map.clear();
  refresh_facts(*tree);
  for (const NodeId& id : tree->placed) {
    // A node repainted as it was placed was stamped for this pass already (a dead one is
    // passed over either way).
    const size_t s = static_cast<size_t>(id.slot);
    if (id.slot >= 0 && s < stamps.size() && stamps[s].generation == id.generation &&
        stamps[s].pass >= pass.number)
      continue;
    stamp_paint_change(*tree, id, pass.number);
  }
  // Seen: the next pass hears only of nodes placed after this one.
  tree->placed.clear();
  // 5-6.
  if (hooks.take_damage_watched) pass.damage_watched = hooks.take_damage_watched(*tree);
  LayerPaintState& ls = layer_paint_state();
  const bool held_running = ls.pass_running;
  ls.pass_running = true;
  lists.raise_ranges.clear();
  lists.raise_clips.clear();
  if (hooks.capture_requests && rs.mode != 1) pass.captures = hooks.capture_requests(*tree);
  paint_capture_requests() = pass.captures;
  capture_state().reset();
  Pass* outer = running;
  running = &pass;
  stream_windows().pass_running = true;
  const int32_t start_count = window.instances.count;
  pass.keyed_runs = outer == nullptr && start_count == 0;
  // Recordings write scratch past the count; the count notes where, as it is taken back.
  // The frame output's kept frame stands for the last frame, so the runs keep no copy of it.
  if (pass.keyed_runs)
    kept_runs.begin_frame(window.instances, true, &frame_out());
  else if (outer == nullptr)
    kept_runs.array_rewritten();
  const size_t clip_depth = clip_stack().numbers.size();
  push_clip(0, 0, window.width, window.height);
  // 7. Theme reveal: the old look whole, the new one inside a growing circle.
  bool reveal_clip = false;
  if (hooks.theme_reveal && !full_window_old_view)
    if (std::optional<ThemeReveal> r = hooks.theme_reveal()) {
      note_live_paint();
      pass.painted.insert(r->old_record);
      pass.painted.insert(r->new_record);
      if (record_painter() && r->old_record >= 0) record_painter()(window, r->old_record, 1.0);
      push_clip_circle(r->cx, r->cy, std::max(0.5, r->radius));
      reveal_clip = true;
    }
  // 8. The walk.
  walk_placed_with(
      *tree,
      [&pass](int32_t pos, const PaintedRecord&, double x, double y, double alpha, double scale,
              double ux, double uy) { return pass.visit(pos, x, y, alpha, scale, ux, uy); },
      nullptr, nullptr, -1, false);
  // 9.
  while (!pass.ride_spans.empty()) pass.close_innermost_ride();
  if (pass.row_span) pass.close_row();
  pass.close_until(std::nullopt);
  pass.close_raise_range(std::nullopt);
  // Every entry was put out; a held border must not keep its recording shared past the pass.
  taken_after.resize(taken_base);
  borders_after.resize(borders_base);
  if (!pass.captures.empty()) paint_capture_step(window, *tree, std::nullopt);
  if (reveal_clip) pop_clip();
  if (hooks.record_hit_regions) hooks.record_hit_regions(window, *tree);
  // 10. Every deferred layer record not painted yet.
  paint_lower_layers(window, root, std::numeric_limits<int32_t>::max(), pass.painted);
  // Press overlays above the whole paint, from the memo while their key holds.
  if (outer == nullptr) paint_overlays_memo(window, root, *tree);
  // 11.
  lists.raise_ranges.clear();
  lists.raise_clips.clear();
  while (clip_stack().numbers.size() > clip_depth) pop_clip();
  stream_windows().pass_running = false;
  ls.pass_running = held_running;
  running = outer;
  stats.instances = window.instances.count - start_count;
  if (pass.keyed_runs) {
    last_keyed_pass = pass.number;
    std::optional<std::span<const int32_t>> changed =
        kept_runs.end_frame(window.instances, &frame_out());
    if (pass.moved_instances) {
      kept_runs.forget();
    } else if (changed) {
      listing.fresh = true;
      // Room for every instance: the count listed changes from frame to frame.
      listing.indices.reserve(size_t(window.instances.count));
      listing.indices.assign(changed->begin(), changed->end());
    }
  }
  // Raised ranges taken to the end moved the instances riders were noted at.
  if (pass.moved_instances && riding().count > 0) live_paint = true;
  const bool quiet = !live_paint && window.clock_readers.reads == clock_reads &&
                     pass.captures.empty() && pass.painted.empty() && lists.damage_rects.empty();
  if (outer == nullptr)
    laid = PassLaid{pass.painted.empty(), tree, theme_gen, window.scale, tree->structure_counter_a,
                    tree->layout_count};
  if (quiet && outer == nullptr && !pass.moved_instances && window.instances.pieces.empty())
    in_place = InPlace{true,
                       tree,
                       pass.number,
                       theme_gen,
                       frame_atlas_generation(),
                       window.instances.count,
                       window.scale,
                       tree->structure_counter_a,
                       tree->layout_count};
  if (quiet && outer == nullptr)
    keep = PassKeep{true,
                    tree,
                    theme_gen,
                    frame_atlas_generation(),
                    window.instances.count,
                    window.scale,
                    tree->repaint_count,
                    tree->structure_counter_a,
                    tree->layout_count};
}

// Timers and wake-ups run inside the tree's own frame, which only the whole pass runs: one
// due by the frame's clock means the tree has work although nothing is marked yet.
bool tree_time_due(const Tree& t) {
  const double now = t.clock_value;
  std::optional<double> due = t.next_due_time();
  if (due && *due <= now) return true;
  if (!t.wake_times.empty() && t.wake_times.front() <= now) return true;
  return t.has_time_listeners && t.time_listeners_pending >= 0 && t.time_listeners_pending <= now;
}

bool last_pass_keepable(const WindowTree& window) {
  const Tree* t = current_view_tree.get();
  return keep.keepable && t != nullptr && keep.tree == t && keep.theme == theme_gen &&
         keep.count == window.instances.count && keep.scale == window.scale &&
         keep.atlas == frame_atlas_generation() && keep.repaints == t->repaint_count &&
         keep.structure == t->structure_counter_a && keep.layouts == t->layout_count &&
         t->placed.empty() && !tree_time_due(*t) && overlay_key_holds(window, *t);
}

bool last_pass_paints_again(const WindowTree& window) {
  const Tree* t = current_view_tree.get();
  return laid.valid && t != nullptr && laid.tree == t && laid.theme == theme_gen &&
         laid.scale == window.scale && laid.structure == t->structure_counter_a &&
         laid.layouts == t->layout_count && !tree_time_due(*t) && !old_view_rides_held() &&
         overlay_key_holds(window, *t);
}

std::optional<std::vector<int32_t>> take_pass_listing() {
  if (!listing.fresh) return std::nullopt;
  listing.fresh = false;
  return std::move(listing.indices);
}

bool take_pass_listing(std::vector<int32_t>& into) {
  if (!listing.fresh) return false;
  listing.fresh = false;
  into.swap(listing.indices);
  return true;
}

[[gnu::flatten]] std::optional<std::vector<int32_t>> nodes_to_repaint_in_place(
    const WindowTree& window) {
  Tree* t = current_view_tree.get();
  const InPlace& ip = in_place;
  if (!ip.valid || t == nullptr || ip.tree != t || ip.theme != theme_gen ||
      ip.count != window.instances.count || ip.scale != window.scale ||
      ip.atlas != frame_atlas_generation() || ip.structure != t->structure_counter_a ||
      ip.layouts != t->layout_count || !t->placed.empty() || !t->repainted.empty() ||
      tree_time_due(*t) || old_view_rides_held() || !overlay_key_holds(window, *t))
    return std::nullopt;
  std::vector<int32_t> slots(repaints_since.size());
  size_t listed = 0;
  for (const NodeId& id : repaints_since) {
    if (!t->is_live(id)) return std::nullopt;
    const PaintedAt* e = painted_at_of(id.slot, id.generation, ip.pass);
    if (e == nullptr || e->clip < 0) return std::nullopt;
    if ((paint_extras.slot_count() && paint_extras.has(id)) || keeps_words(id)) return std::nullopt;
    // The repaint may have changed what the walk reads of the node, not only its colours; a
    // new ground alone leaves all of that as it was.
    const Node& n = t->node(id.slot);
    if (e->changes != 1 && (facts_of(n) != e->facts || n.paint.drawn_off.x != e->drawn_x ||
                            n.paint.drawn_off.y != e->drawn_y || n.paint.image != nullptr))
      return std::nullopt;
    slots[listed++] = id.slot;
  }
  slots.resize(listed);
  // Repaints are heard in the order the tiles were marked, mostly the slots' own.
  if (!std::is_sorted(slots.begin(), slots.end())) std::sort(slots.begin(), slots.end());
  slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
  return slots;
}

namespace {

// A list of places written through a count into storage sized ahead: a plain store a place,
// where a push_back in this large unit is a call.
struct RewrittenList {
  std::vector<int32_t>& v;
  size_t n{0};
  explicit RewrittenList(std::vector<int32_t>& into, size_t room) : v(into) {
    if (v.size() < room) v.resize(room);
  }
  [[gnu::always_inline]] bool ends_with(int32_t place) const { return n > 0 && v[n - 1] == place; }
  [[gnu::always_inline]] void add(int32_t place) {
    if (n == v.size()) [[unlikely]]
      v.resize(2 * n + 16);
    v[n++] = place;
  }
  // The list as long as what was added.
  void close() { v.resize(n); }
};

// A node whose repaint wrote only its ground, into a recording that allows it: the new colour
// goes into the recording's boxes and into their copies in the window's list, where they lie,
// as a copy of the recoloured recording would put them. False leaves both untouched.
[[gnu::flatten]] bool recolour_where_it_lies(WindowTree& window, const Tree& t, int32_t slot,
                                             const PaintedAt& e, RewrittenList& rewritten,
                                             RewrittenList& colours_only) {
  const Node& n = t.node(slot);
  const NodeId id{slot, n.generation};
  std::shared_ptr<RecordedPaint>* held = recorded_paint_table.get(id);
  if (held == nullptr || !*held || !(*held)->colours.stale || held->use_count() != 1) return false;
  RecordedPaint& r = **held;
  const PaintRecord& p = n.paint;
  if (r.has_text || !r.glyph_deps.empty() || r.links.words || n.transition_state != 0 ||
      (r.theme_bound && r.theme_stamp != theme_gen) || (r.scale_bound && r.scale != window.scale) ||
      !p.draws_anything(p.ring, false) || field_painters.has(id) || stream_views.has(id) ||
      picture_steps.has(id) || extras_draw_of(t, n))
    return false;
  const int32_t bi = r.border_index;
  if ((bi >= 0) != (e.border >= 0) || r.recording.count() - (bi >= 0 ? 1 : 0) != e.count)
    return false;
  if (!recolour_recording(r, n)) return false;
  InstanceArray& arr = window.instances;
  for (int32_t j : {static_cast<int32_t>(r.colours.fill), static_cast<int32_t>(r.colours.edge)}) {
    if (j < 0) continue;
    const int32_t place = j == bi ? e.border : e.first + j - (bi >= 0 && j > bi ? 1 : 0);
    const double* q = r.recording.instances.data() + static_cast<size_t>(j) * kInstanceSize;
    // The copy's colour words, faded as the copy fades them; unfaded, as the recording has them.
    const double k = q[5];
    const double* words = q + 8;
    double faded[8];
    if (e.alpha != 1) {
      std::memcpy(faded, q + 8, sizeof(faded));
      if (k != 5 && k != 6) faded[3] *= e.alpha;
      if (k == 0 || k == 2 || k == 5 || k == 6) faded[7] *= e.alpha;
      words = faded;
    }
    double* old = arr.at(place);
    if (std::memcmp(old + 8, words, sizeof(faded)) == 0) continue;
    std::memcpy(old + 8, words, sizeof(faded));
    if (!rewritten.ends_with(place)) rewritten.add(place);
    if (k == 0) colours_only.add(place);
  }
  return true;
}

}  // namespace

std::optional<std::vector<int32_t>> repaint_nodes_in_place(WindowTree& window,
                                                           std::span<const int32_t> slots) {
  Tree* t = current_view_tree.get();
  if (t == nullptr || !in_place.valid) return std::nullopt;
  stats = PaintPassStats{};
  InstanceArray& arr = window.instances;
  const int32_t end = arr.count;
  const size_t pieces = arr.pieces.size();
  ClipStack& cs = clip_stack();
  const size_t depth = cs.numbers.size();
  live_paint = false;
  std::vector<int32_t> rewritten_places;
  // A box and an edge a node, made once.
  RewrittenList rewritten(rewritten_places, 2 * slots.size());
  // The boxes of which only the colour words were written, for the damage step.
  std::vector<int32_t>& colour_places = frame_out().colour_only;
  RewrittenList colours_only(colour_places, 2 * slots.size());
  bool fits = true;
  // Each node's records lie far apart: a node some steps ahead is asked for as this one is
  // written, and its recording and instances once its own records came.
  constexpr size_t kAhead = 8, kNear = 4;
  for (size_t k = 0; k < slots.size(); ++k) {
    if (k + kAhead < slots.size()) {
      const int32_t a = slots[k + kAhead];
      const Node& na = t->node(a);
      __builtin_prefetch(&na.generation);
      __builtin_prefetch(&na.transition_state);
      __builtin_prefetch(&na.painted);
      __builtin_prefetch(&na.extra);
      __builtin_prefetch(&na.paint.ground);
      __builtin_prefetch(&na.paint.edge);
      __builtin_prefetch(&na.paint.ring);
      if (static_cast<size_t>(a) < painted_at.size()) __builtin_prefetch(&painted_at[a]);
    }
    if (k + kNear < slots.size()) {
      const int32_t a = slots[k + kNear];
      const Node& na = t->node(a);
      if (const PaintedAt* ea = painted_at_of(a, na.generation, in_place.pass);
          ea != nullptr && ea->first >= 0 && ea->first < end) {
        __builtin_prefetch(arr.at(ea->first) + 8);
        __builtin_prefetch(arr.at(ea->first) + 15);
      }
      if (const std::shared_ptr<RecordedPaint>* r = recorded_paint_table.get({a, na.generation});
          r != nullptr && *r) {
        __builtin_prefetch(r->get());
        __builtin_prefetch(reinterpret_cast<const char*>(r->get()) + 64);
        __builtin_prefetch(&(*r)->links);
      }
    }
    // The recorded boxes' colour words, once the recording itself came.
    if (constexpr size_t kNext = 2; k + kNext < slots.size()) {
      const int32_t a = slots[k + kNext];
      const std::shared_ptr<RecordedPaint>* r =
          recorded_paint_table.get({a, t->node(a).generation});
      if (r != nullptr && *r) {
        const RecordedPaint& ra = **r;
        for (const int32_t j :
             {static_cast<int32_t>(ra.colours.fill), static_cast<int32_t>(ra.colours.edge)})
          if (j >= 0 && j < ra.recording.count()) {
            const double* q =
                ra.recording.instances.data() + static_cast<size_t>(j) * kInstanceSize;
            __builtin_prefetch(q + 5);
            __builtin_prefetch(q + 8);
            __builtin_prefetch(q + 15);
          }
      }
    }
    const int32_t slot = slots[k];
    const Node& n = t->node(slot);
    const PaintedAt* e = painted_at_of(slot, n.generation, in_place.pass);
    if (e == nullptr || e->clip < 0) {
      fits = false;
      break;
    }
    if (recolour_where_it_lies(window, *t, slot, *e, rewritten, colours_only)) {
      ++stats.nodes_visited;
      ++stats.nodes_painted;
      continue;
    }
    // Painted past the end under the clip it had, then moved over its old instances.
    const double* clip = clip_pool.data() + static_cast<size_t>(e->clip) * kClipEntry;
    cs.numbers.insert(cs.numbers.end(), clip, clip + kClipEntry);
    const int32_t border =
        paint_view_node(window, *t, slot, e->x, e->y, e->alpha, 1, e->ux, e->uy, 0);
    cs.numbers.resize(depth);
    const int32_t made = arr.count - end;
    fits = !live_paint && arr.pieces.size() == pieces && (border >= 0) == (e->border >= 0) &&
           made - (border >= 0 ? 1 : 0) == e->count;
    if (fits) {
      // Only an instance that differs is written and listed: what the repaint left as it was
      // (an edge over a recoloured ground) costs the copies and the damage nothing.
      int32_t to = e->first;
      for (int32_t i = end; i < arr.count; ++i) {
        const int32_t place = i == border ? e->border : to++;
        double* old = arr.at(place);
        const double* made_now = arr.at(i);
        if (std::memcmp(old, made_now, kInstanceSize * sizeof(double)) == 0) continue;
        std::memcpy(old, made_now, kInstanceSize * sizeof(double));
        rewritten.add(place);
      }
    }
    arr.count = end;
    if (!fits) break;
    ++stats.nodes_visited;
  }
  cs.keeps_outer.resize(std::min(cs.keeps_outer.size(), depth / kClipEntry));
  cs.adds_no_cut.resize(std::min(cs.adds_no_cut.size(), depth / kClipEntry));
  if (!fits) {
    // What was rewritten so far is painted over by the whole pass that runs instead.
    in_place.valid = false;
    colour_places.clear();
    return std::nullopt;
  }
  repaints_since.clear();
  colours_only.close();
  rewritten.close();
  if (!std::is_sorted(colour_places.begin(), colour_places.end()))
    std::sort(colour_places.begin(), colour_places.end());
  stats.rewritten_in_place = static_cast<int32_t>(rewritten_places.size());
  stats.instances = arr.count;
  // The array is again what a quiet pass left: the next quiet frame keeps it as it is.
  keep = PassKeep{true,
                  t,
                  theme_gen,
                  frame_atlas_generation(),
                  arr.count,
                  window.scale,
                  t->repaint_count,
                  t->structure_counter_a,
                  t->layout_count};
  return rewritten_places;
}

void paint_lower_layers(WindowTree& w, int32_t root, int32_t bound, std::set<int32_t>& painted) {
  PaintPassHooks& hooks = paint_pass_hooks();
  if (!hooks.record_layer || !record_painter() || root < 0 || root >= w.node_count) return;
  int32_t last = -1;
  for (int32_t c = w.node(root).first_child; c >= 0 && c < w.node_count;
       c = w.node(c).next_sibling) {
    std::optional<int32_t> layer = hooks.record_layer(c);
    if (!layer) continue;
    if (*layer >= 0) last = *layer;
    int32_t number = *layer >= 0 ? *layer : last;
    if (painted.count(c) || old_view_record_ids_has(c) || number >= bound) continue;
    note_live_paint();
    painted.insert(c);
    record_painter()(w, c, 1.0);
  }
}

void lift_raised_ranges(WindowTree& w) {
  PaintPassLists& lists = paint_pass_lists();
  double bottom = -1e30, top = 1e30;
  for (const auto& [a, b] : lists.raise_ranges)
    for (int32_t i = a; i < b; ++i) {
      const double* p = w.instances.at(i);
      if (p[5] == 2) continue;  // drop shadows reach past the content
      bottom = std::max(bottom, p[1] + p[3]);
      top = std::min(top, p[1]);
    }
  double shift = 0;
  PaintPassHooks& hooks = paint_pass_hooks();
  if (hooks.sheet && top <= bottom)
    if (std::optional<std::pair<double, double>> sheet = hooks.sheet()) {
      auto [sheet_top, sheet_height] = *sheet;
      if (sheet_top < bottom + 12) {
        double f = 1;
        if (sheet_height > 0)
          f = std::clamp((w.layout_height - sheet_top) / sheet_height, 0.0, 1.0);
        shift = std::max(
            {(w.layout_height - sheet_height - 12 - bottom) * f, sheet_top - 12 - bottom, -top});
        shift = std::min(0.0, shift);
      }
    }
  for (size_t r = 0; r < lists.raise_ranges.size(); ++r) {
    const Rect4& c = r < lists.raise_clips.size() ? lists.raise_clips[r] : Rect4{0, 0, 0, 0};
    for (int32_t i = lists.raise_ranges[r].first; i < lists.raise_ranges[r].second; ++i) {
      double* p = w.instances.at(i);
      if (p[16] == c[0]) p[16] = std::min(c[0], 0.0);
      if (p[17] == c[1]) p[17] = std::min(c[1], -shift);
      if (p[18] == c[2]) p[18] = std::max(c[2], w.layout_width);
      if (p[19] == c[3]) p[19] = std::max(c[3], w.layout_height - shift);
      if (shift != 0) move_instance(w.instances.numbers, i, 0, shift);
    }
  }
}

void apply_corner_radii(WindowTree& w, const std::array<double, 4>& r) {
  if (w.instances.count <= 0) return;
  set_inst_corners(w.instances, w.instances.count - 1, r[0], r[1], r[2], r[3]);
}

void install_paint_pass() {
  static bool registered = false;
  if (!registered) {
    registered = true;
    register_ride_state();
    list_motion_end() = [](NodeId row) -> std::optional<double> {
      const Tree* t = current_view_tree.get();
      return t ? t->ride_end_at(t->ride_slot_of(row)) : std::nullopt;
    };
    register_window_state(state_entry_side_table(stream_views));
    register_window_state(state_entry_side_table(field_painters));
    register_window_state(state_entry_side_table(picture_steps));
    register_window_state(state_entry_side_table(paint_extras));
    register_style_move_state();
    register_layer_paint_state();
    register_record_paint_side();
    register_window_state(state_entry_custom(
        [] {
          auto saved = std::make_shared<PassMemo>();
          swap_memo(*saved);
          return std::function<void()>([saved] { swap_memo(*saved); });
        },
        [] {
          PassMemo fresh;
          swap_memo(fresh);
        }));
  }
  install_atlas_glyph_checks();
  install_node_images();
  WindowHostHooks& h = window_host_hooks();
  h.paint_pass = window_paint_pass;
  h.node_let_go = [](NodeId id) {
    keep.keepable = false;
    in_place.valid = false;
    laid.valid = false;
    ride_release(id);
    // A rebuild lets go of every node it made anew: tables that hold nothing are not asked.
    auto drop = [id](auto& table) {
      if (table.count() != 0) table.remove(id);
    };
    drop(recorded_paint_table);
    drop(stream_views);
    drop(field_painters);
    drop(picture_steps);
    drop(paint_extras);
  };
  h.after_build = [](WindowTree& w) {
    begin_row_counts();
    turn_style_moves(w);
  };
  h.frame_end = [](WindowTree& w) {
    // The next build sets its records' marks and layers afresh.
    record_paint_side().turn();
    forget_spare_recordings();
    sweep_row_states(w);
    end_of_frame_requests();
  };
  h.node_repainted = [](NodeId id) {
    keep.keepable = false;
    note_facts_dirty(id);
    if (in_place.valid) repaints_since.push_back(id);
    if (current_view_tree) stamp_paint_change(*current_view_tree, id, pass_counter + 1);
  };
}

}  // namespace ulra
