/*
 * Paints records that carry a layer, by letting the record painter append instances and then
 * rewriting those from a remembered first index onward. The painter and paint_layered call each
 * other: true means the record is dealt with, perhaps only queued, and false tells the painter to
 * draw it plainly. Kinds 2 to 5 wait in queues that later calls empty. The file's shared state
 * holds the queues, their busy flags, the open transforms and a mode, so code that changes these
 * around a paint has to put them back.
 */
#include "window_host/layer_paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "rides/channels.h"
#include "rides/owner_log.h"
#include "rides/retention.h"
#include "rides/rides.h"
#include "rides/turn.h"
#include "window/window_state.h"
#include "window/window_tree.h"
#include "window_host/paint_pass.h"

namespace ulra {

namespace {
// Mode 0 lets a layered record be postponed, 1 marks the pass whose instances are thrown away, and
// 2 marks layered content painted for keeps.
LayerPaintState state;

// Exact comparison is enough here, because paint_deferred compares saved copies of the same
// transform stack and not recomputed values.
bool same_transform(const LayerTransform& a, const LayerTransform& b) {
  return a.opacity == b.opacity && a.offset_x == b.offset_x && a.offset_y == b.offset_y &&
         a.scale_x == b.scale_x && a.scale_y == b.scale_y && a.origin_x == b.origin_x &&
         a.origin_y == b.origin_y && a.turn == b.turn && a.circle_radius == b.circle_radius &&
         a.opacity_factor == b.opacity_factor;
}

void paint_queue(WindowTree& w, std::vector<QueuedRecord>& queue, bool& busy) {
  if (busy || queue.empty() || !record_painter()) return;
  // The busy flag stops a nested drain of this queue, and it makes queue_layer_record let records
  // of this kind through to be painted.
  busy = true;
  int32_t mode = state.mode;
  state.mode = 2;
  std::vector<QueuedRecord> q;
  // The queue is emptied before the loop, so entries added during painting neither upset the
  // iteration nor get painted in this round.
  q.swap(queue);
  for (const QueuedRecord& e : q) record_painter()(w, e.record, e.opacity);
  state.mode = mode;
  busy = false;
}
}  // namespace

LayerPaintState& layer_paint_state() { return state; }

void register_layer_paint_state() {
  register_window_state(state_entry_new<LayerPaintState>(state, [] { return LayerPaintState{}; }));
}

// Empty until it is assigned through the returned reference, so callers test it before they call
// it.
std::function<void(WindowTree&, int32_t, double)>& record_painter() {
  static std::function<void(WindowTree&, int32_t, double)> painter;
  return painter;
}

const LayerRecord* paint_record(const WindowTree& w, int32_t i) {
  if (!state.layers_on || i < 0 || i >= w.node_count || static_cast<size_t>(i) >= w.nodes.size() ||
      !w.nodes[static_cast<size_t>(i)])
    return nullptr;
  // The chosen list can be shorter than the node list, and a record past its end simply has no
  // layer.
  const RecordPaintSide& side = record_paint_side();
  const auto& list = state.use_previous_layers ? side.last_layers : side.layers;
  return static_cast<size_t>(i) < list.size() ? list[static_cast<size_t>(i)].get() : nullptr;
}

int32_t layer_kind(const WindowTree& w, int32_t i) {
  const LayerRecord* l = paint_record(w, i);
  return l ? l->kind : 0;
}

std::array<double, 4> layer_box(const WindowTree& w, int32_t i) {
  if (i < 0 || static_cast<size_t>(i) >= w.nodes.size() || !w.nodes[static_cast<size_t>(i)])
    return {0, 0, 0, 0};
  const UiNode& r = *w.nodes[static_cast<size_t>(i)];
  const LayerRecord* l = paint_record(w, i);
  if (!l) return {r.x, r.y, r.laid_width, r.laid_height};
  // A box at x 10 and 100 wide, with offset 5 and scale 0.5, answers x 15 and width 50. The
  // transform's origin and turn do not enter.
  return {r.x + l->transform.offset_x, r.y + l->transform.offset_y,
          r.laid_width * l->transform.scale_x, r.laid_height * l->transform.scale_y};
}

// A stamp counts only while it equals the current one, so changing layer_stamp unmarks the older
// stamps without touching the list.
bool layer_stamped(const WindowTree&, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < state.record_stamps.size() &&
         state.record_stamps[static_cast<size_t>(i)] == state.layer_stamp;
}

void choose_outer_clip(std::vector<double>& numbers, int32_t index, int32_t entry) {
  double* p = numbers.data() + static_cast<size_t>(index) * kInstanceSize;
  // Cleared first, so that an early return leaves the instance without an outer clip instead of
  // with a stale one.
  std::fill_n(p + 40, 12, 0.0);
  const std::vector<double>& cs = clip_stack().numbers;
  if (entry < 0 || static_cast<size_t>(entry + 1) * kClipEntry > cs.size()) return;
  const Corners4 radii{p[24], p[25], p[26], p[27]}, smoothing{p[28], p[29], p[30], p[31]};
  // A clip entry holds two clips of 12 numbers, but an instance has room for one outer clip. The
  // one whose corners reach further into the instance's own clip is kept, and a tie goes to the
  // first.
  const int32_t a = entry * kClipEntry, b = a + 12;
  const double reach_a = corner_reach_in_clip(a, p[16], p[17], p[18], p[19], radii, smoothing);
  const double reach_b = corner_reach_in_clip(b, p[16], p[17], p[18], p[19], radii, smoothing);
  const double best = std::max(reach_a, reach_b);
  // Written as a negation so that a reach that is not a number also ends here.
  if (!(best > 0.01)) return;
  const int32_t from = reach_b > reach_a ? b : a;
  std::copy_n(cs.data() + from, 12, p + 40);
}

void scale_instances(WindowTree& w, int32_t first, int32_t end, double ox, double oy, double sx,
                     double sy, double dx, double dy, const std::array<double, 4>& clip,
                     const std::array<double, 4>& clip_radii,
                     const std::array<double, 4>& clip_smoothing) {
  const bool scaled = sx != 1 || sy != 1;
  // Lengths that belong to neither axis, such as corner radii, take the smaller scale.
  const double s = std::min(sx, sy);
  // With origin 50, scale 2 and offset 10, the value 60 becomes (60 - 50) * 2 + 50 + 10 = 80.
  auto X = [&](double v) { return (v - ox) * sx + ox + dx; };
  auto Y = [&](double v) { return (v - oy) * sy + oy + dy; };
  const int32_t top_entry = static_cast<int32_t>(clip_stack().numbers.size()) / kClipEntry - 1;
  for (int32_t i = first; i < end; ++i) {
    double* p = w.instances.at(i);
    bool rounded_outer = p[44] > 0 || p[45] > 0 || p[46] > 0 || p[47] > 0;
    // With no clip on the stack a rounded outer clip is never the top one.
    if (rounded_outer &&
        (top_entry < 0 ||
         !inst_outer_clip_is_top(w.instances.numbers, i, size_t(top_entry) * kClipEntry + 12))) {
      p[40] = X(p[40]), p[42] = X(p[42]), p[41] = Y(p[41]), p[43] = Y(p[43]);
      if (scaled)
        for (int k = 44; k < 48; ++k) p[k] *= s;
    }
    p[0] = X(p[0]);
    p[1] = Y(p[1]);
    // Slots 52 to 59 are pairs of a fade line and its length. A line moves only when its length is
    // above 0, since otherwise no fade is in force.
    if (p[53] > 0) p[52] = Y(p[52]);
    if (p[55] > 0) p[54] = Y(p[54]);
    if (p[57] > 0) p[56] = X(p[56]);
    if (p[59] > 0) p[58] = X(p[58]);
    if (p[32] != 0) p[33] = X(p[33]), p[34] = Y(p[34]);
    if (scaled) {
      p[2] *= sx;
      p[3] *= sy;
      p[4] *= s;
      for (int k = 36; k < 40; ++k) p[k] *= s;
      if (p[5] != 5 && p[5] != 6) p[6] *= s, p[7] *= s;
      if (p[5] == 0 || p[5] == 5)
        for (int k = 21; k < 24; ++k) p[k] *= s;
    }
    // An instance clipped exactly by the surrounding clip keeps it, because that clip does not
    // move with the layer. Any other clip is moved and then cut to the surrounding one.
    bool on_clip = p[16] == clip[0] && p[17] == clip[1] && p[18] == clip[2] && p[19] == clip[3];
    if (!on_clip) {
      if (scaled)
        for (int k = 24; k < 28; ++k) p[k] *= s;
      clip_inst_to(w.instances.numbers.data(), i, X(p[16]), Y(p[17]), X(p[18]), Y(p[19]),
                   ClipRect{clip[0], clip[1], clip[2], clip[3]}, clip_radii, clip_smoothing);
      // The instance's own clip has just changed, so the outer clip that matters most may be a
      // different one.
      choose_outer_clip(w.instances.numbers, i, top_entry);
    }
  }
}

// Moves the given ranges to the end of the buffer, so they are drawn last, and keeps the order
// within both groups. The ranges must be ascending, must not overlap and must lie inside the
// buffer. For A B C D E F with ranges 1 to 2 and 3 to 5, ends excluded, the result is A C F B D E.
void take_instances_since(WindowTree& w, const std::vector<std::pair<int32_t, int32_t>>& ranges) {
  if (ranges.empty()) return;
  flatten_groups_from(w, ranges.front().first);
  // The ranges are copied aside first, because closing the gaps overwrites their places.
  std::vector<double> moved;
  for (const auto& [a, b] : ranges)
    moved.insert(moved.end(), w.instances.at(a),
                 w.instances.at(a) + static_cast<size_t>(b - a) * kInstanceSize);
  int32_t to = ranges.front().first;
  for (size_t r = 0; r < ranges.size(); ++r) {
    int32_t from = ranges[r].second;
    int32_t until = r + 1 < ranges.size() ? ranges[r + 1].first : w.instances.count;
    if (until > from)
      std::memmove(w.instances.at(to), w.instances.at(from),
                   static_cast<size_t>(until - from) * kInstanceSize * sizeof(double));
    to += until - from;
  }
  std::memcpy(w.instances.at(to), moved.data(), moved.size() * sizeof(double));
  // The owners recorded for the contrast audit move with their instances.
  if (paint_owners.recording()) reorder_owner_log(ranges, w.instances.count);
}

void raise_top_ranges(WindowTree& w) {
  if (state.top_raise_ranges.empty()) return;
  take_instances_since(w, state.top_raise_ranges);
  // The ranges name positions from before the move, so using them a second time would move the
  // wrong instances.
  state.top_raise_ranges.clear();
}

void paint_deferred(WindowTree& w) {
  // Stays out of the throwaway pass and of any queue being painted; the entries are kept for a
  // later call.
  if (state.mode == 1 || state.busy2 || state.busy3 || state.busy4 || state.busy5) return;
  if (state.queue2.empty() || !record_painter()) return;
  state.busy2 = true;
  int32_t mode = state.mode;
  state.mode = 2;
  std::vector<QueuedRecord> q;
  q.swap(state.queue2);
  // Taken once before the loop, so the entries are cut to the clip in force at this call and not
  // to the one they were queued under.
  ClipEntry c = top_clip_entry();
  const std::array<double, 4> clip{c[0], c[1], c[2], c[3]};
  size_t depth = state.transforms.size();
  for (QueuedRecord& e : q) {
    // An entry belongs to this call only if its saved transforms begin with those open now. Others
    // go back to the queue for a call made under a matching stack.
    bool prefix = e.transforms.size() >= depth;
    for (size_t i = 0; prefix && i < depth; ++i)
      prefix = same_transform(e.transforms[i], state.transforms[i]);
    if (!prefix) {
      state.queue2.push_back(std::move(e));
      continue;
    }
    int32_t J = w.instances.count;
    record_painter()(w, e.record, e.opacity);
    // Replays the saved transforms from the innermost outward, down to the current depth. With one
    // open and three saved, number 2 is applied and then number 1; number 0 is left to the
    // paint_layer_now call that still has it open.
    for (size_t i = e.transforms.size(); i-- > depth;) {
      const LayerTransform& t = e.transforms[i];
      if (t.offset_x != 0 || t.offset_y != 0 || t.scale_x != 1 || t.scale_y != 1 || t.turn != 0) {
        flatten_groups_from(w, J);
        scale_instances(w, J, w.instances.count, t.origin_x, t.origin_y, t.scale_x, t.scale_y,
                        t.offset_x, t.offset_y, clip, {c[4], c[5], c[6], c[7]},
                        {c[8], c[9], c[10], c[11]});
      }
      // The turn follows the move, so its centre is the place where the origin has landed.
      if (t.turn != 0)
        turn_instances(w.instances.numbers, J, w.instances.count, t.turn, t.offset_x + t.origin_x,
                       t.offset_y + t.origin_y, clip);
    }
  }
  state.mode = mode;
  state.busy2 = false;
}

// A hook like record_painter; while nothing is assigned, settle_layer_kind counts zero raised
// nodes.
std::function<int32_t()>& raised_node_count() {
  static std::function<int32_t()> count;
  return count;
}

namespace {

// The plain path for one record: the record painter answers false from paint_layered for
// the record it was handed.
void paint_plainly(WindowTree& w, int32_t index, double opacity) {
  if (!record_painter()) return;
  // The painter's call back into paint_layered for this index uses up the mark. The old value is
  // restored in case that call never came, as a leftover mark would send a later paint of the
  // record down the plain path.
  int32_t held = state.painting_record;
  state.painting_record = index;
  record_painter()(w, index, opacity);
  state.painting_record = held;
}

// Takes the instance kind from slot 5, which is unrelated to a layer's kind.
bool kind_paints_each(double k) {
  return k == 0 || k == 1 || k == 2 || k == 3 || k == 10 || k == 11;
}

// Post effects: the record paints first, then every instance it made takes the effects.
[[gnu::always_inline]] inline bool paint_with_effects(WindowTree& w, LayerRecord& layer,
                                                      int32_t index, double opacity) {
  if (state.mode == 1) return layer.isolated;
  const int32_t h = w.instances.count;
  const int32_t held = state.effects_record;
  // Makes the nested paint_layered call below skip the effects branch for this record, which would
  // otherwise call itself without end.
  state.effects_record = index;
  if (!paint_layered(w, index, opacity)) paint_plainly(w, index, opacity);
  state.effects_record = held;
  flatten_groups_from(w, h);
  // The number is taken after painting, so records with effects inside this one have taken theirs
  // already. Their instances hold a nonzero slot 20 and keep it: an inner record may hold -1 while
  // the outer one gets -2.
  const int32_t n = ++state.effect_count;
  for (int32_t i = h; i < w.instances.count; ++i) {
    double* p = w.instances.at(i);
    if (kind_paints_each(p[5]) && p[20] == 0) p[20] = -n;
  }
  return true;
}

// A raised or marked kind with nothing raised or marked falls back to the plain kind.
[[gnu::always_inline]] inline int32_t settle_layer_kind(LayerRecord& layer) {
  // The settled kind is written into the layer itself, so layer_kind answers it from then on. With
  // raise marks present, kind 3 stays even when no node is raised.
  const int32_t raised = raised_node_count() ? raised_node_count()() : 0;
  if (!state.raise_marks.empty()) {
    if (layer.kind == 4 && state.kind4_marks.empty()) layer.kind = 0;
  } else {
    if (layer.kind == 3 && raised <= 0) layer.kind = 0;
    if (layer.kind == 4 && state.kind4_marks.empty()) layer.kind = 0;
  }
  return layer.kind;
}

// Extents are lengths measured from the opposite edge, each in force at 0 or more.
struct LayerCut {
  // A negative extent means no cut on that side. For a width of 100, a left extent of 30 keeps the
  // rightmost 30, with the cut at 70.
  double top, bottom, left, right;
  bool none_visible{false};
  bool clipping{false};
};

[[gnu::always_inline]] inline LayerCut layer_cut(const LayerRecord& layer, double W, double H) {
  LayerCut c{layer.top_extent, layer.bottom_extent, layer.left_extent, layer.right_extent};
  if (layer.extents) {
    auto [u, v] = layer.extents(state.raise_marks);
    // Both values are distances from the left edge. Width 200 with 40 and 150 gives a left extent
    // of 160 and a right extent of 150, which leaves 40 to 150 visible. The upper bound is held at
    // 0 or more because clamp needs ordered bounds.
    double g = std::clamp(u, 0.0, std::max(0.0, W)), k = std::clamp(v, 0.0, std::max(0.0, W));
    // Where the layer already has an extent on that side, the smaller one wins, so the callback
    // can only narrow what is visible.
    c.left = c.left >= 0 ? std::min(W - g, c.left) : W - g;
    c.right = c.right >= 0 ? std::min(k, c.right) : k;
    if (W - c.left >= c.right) c.none_visible = true;
  }
  // An extent as large as the record cuts nothing. The bottom extent is the exception for a record
  // at most 0.5 high, which is clipped even then.
  c.clipping = c.none_visible || (c.top >= 0 && c.top < H) ||
               (c.bottom >= 0 && (c.bottom < H || H <= 0.5)) || (c.left >= 0 && c.left < W) ||
               (c.right >= 0 && c.right < W);
  return c;
}

// Kinds 2 to 5 wait in their queue unless that queue is being painted.
[[gnu::always_inline]] inline bool queue_layer_record(const LayerRecord& layer, int32_t index,
                                                      double opacity, int32_t kind) {
  QueuedRecord q{index, opacity, paint_state().paint_opacity, 1, {}, layer.queue_key};
  // Only kind 2 takes the open transforms along, because only paint_deferred replays them. While a
  // queue is busy the answer is false and the caller paints the record at once.
  if (kind == 2 && !state.busy2) {
    q.transforms = state.transforms;
    state.queue2.push_back(std::move(q));
    return true;
  }
  if (kind == 3 && !state.busy3) return state.queue3.push_back(std::move(q)), true;
  if (kind == 4 && !state.busy4) return state.queue4.push_back(std::move(q)), true;
  if (kind == 5 && !state.busy5) return state.queue5.push_back(std::move(q)), true;
  return false;
}

[[gnu::always_inline]] inline bool postpone_layer_record(WindowTree& w, const LayerRecord& layer,
                                                         int32_t index, double opacity,
                                                         int32_t kind, bool layered) {
  if (state.mode == 0 && layered) {
    if (!layer.isolated && !state.pass_running) {
      // What a plain paint records besides instances (hit regions, text boxes) stays.
      const int32_t before = w.instances.count;
      // In mode 1 paint_layered neither transforms nor queues, so nested layers cannot enter a
      // queue from a pass whose instances are dropped.
      int32_t mode = state.mode;
      state.mode = 1;
      paint_plainly(w, index, opacity);
      state.mode = mode;
      w.instances.count = before;
      trim_group_refs(w);
    }
    if (kind >= 2 && queue_layer_record(layer, index, opacity, kind)) return true;
  }
  // Inside a layer already being painted, kind 2 is still put off, unless one of the queues is
  // being painted.
  return kind == 2 && state.mode == 2 && !state.busy2 && !state.busy3 && !state.busy4 &&
         !state.busy5 && queue_layer_record(layer, index, opacity, kind);
}

// Where the transform puts the record: its origin, and its offset on whole device pixels.
struct LayerPlace {
  double K, L, M, N;
  bool moves, in_force;
};

[[gnu::always_inline]] inline LayerPlace layer_place(const WindowTree& w, const UiNode& r,
                                                     const LayerTransform& t) {
  LayerPlace p{};
  // The transform's origin is a fraction of the laid size: 0.5 with x 20 and width 100 gives 70.
  p.K = r.x + t.origin_x * r.laid_width;
  p.L = r.y + t.origin_y * r.laid_height;
  // At scale 2 an offset of 3.3 becomes floor(6.6 + 0.5) / 2 = 3.5. Without a positive scale the
  // offset is used as it is.
  p.M = w.scale > 0 ? std::floor(t.offset_x * w.scale + 0.5) / w.scale : t.offset_x;
  p.N = w.scale > 0 ? std::floor(t.offset_y * w.scale + 0.5) / w.scale : t.offset_y;
  p.moves = p.M != 0 || p.N != 0 || t.scale_x != 1 || t.scale_y != 1 || t.turn != 0;
  // push_layer_clips divides by both scales, so a nearly collapsed layer does not count as in
  // force, though its instances are still moved.
  p.in_force = t.scale_x > 0.001 && t.scale_y > 0.001 && p.moves;
  return p;
}

// The clips the record paints inside; answers how many were pushed.
[[gnu::always_inline]] inline int32_t push_layer_clips(const UiNode& r, const LayerTransform& t,
                                                       const LayerPlace& p, const LayerCut& c,
                                                       const ClipEntry& before) {
  int32_t pushed = 0;
  std::vector<double>& cs = clip_stack().numbers;
  auto push_entry = [&](const ClipEntry& e) {
    cs.insert(cs.end(), e.begin(), e.end());
    ++pushed;
  };
  if (p.in_force) {
    // The clip as the record's own paint sees it, before the transform moves it.
    ClipEntry e = before;
    // The inverse of the mapping in scale_instances, so the later move brings the clip back to its
    // place. With origin 50, scale 2 and offset 10, a left edge of 0 becomes 20, and 20 maps to 0
    // again.
    e[0] = (before[0] - p.M - p.K) / t.scale_x + p.K;
    e[2] = (before[2] - p.M - p.K) / t.scale_x + p.K;
    e[1] = (before[1] - p.N - p.L) / t.scale_y + p.L;
    e[3] = (before[3] - p.N - p.L) / t.scale_y + p.L;
    const double s = std::min(t.scale_x, t.scale_y);
    for (int i = 4; i < 8; ++i) e[static_cast<size_t>(i)] /= s;
    push_entry(e);
  }
  if (t.circle_radius > 0) {
    push_clip_circle(p.M + p.K, p.N + p.L, t.circle_radius);
    ++pushed;
  }
  if (c.clipping) {
    const double W = r.laid_width, H = r.laid_height;
    // Starts from the top entry, including one pushed just above, so the cut can only narrow the
    // clip.
    ClipEntry e = top_clip_entry();
    if (c.left >= 0) e[0] = std::max(e[0], r.x + W - c.left);
    if (c.top >= 0) e[1] = std::max(e[1], r.y + H - c.top);
    if (c.right >= 0) e[2] = std::min(e[2], r.x + c.right);
    if (c.bottom >= 0) e[3] = std::min(e[3], r.y + c.bottom);
    push_entry(e);
  }
  return pushed;
}

// Edge fades where the extents cut.
[[gnu::always_inline]] inline void fade_cut_edges(WindowTree& w, const UiNode& r,
                                                  const LayerRecord& layer, const LayerCut& c,
                                                  const LayerPlace& p, int32_t J) {
  const double f = layer.edge_fade, W = r.laid_width, H = r.laid_height;
  // These tests match those in layer_cut, so an edge fades only where it is really cut; the other
  // edges pass a length of 0.
  const bool ft = c.top >= 0 && c.top < H, fb = c.bottom >= 0 && (c.bottom < H || H <= 0.5);
  const bool fl = c.left >= 0 && c.left < W, fr = c.right >= 0 && c.right < W;
  for (int32_t i = J; i < w.instances.count; ++i) {
    size_t q = static_cast<size_t>(i) * kInstanceSize;
    // The instances have already been moved, so the offset is added to the fade lines too.
    widen_fade_y(w.instances.numbers.data(), q, r.y + H - c.top + p.N, ft ? f : 0,
                 r.y + c.bottom + p.N, fb ? f : 0);
    widen_fade_x(w.instances.numbers.data(), q, r.x + W - c.left + p.M, fl ? f : 0,
                 r.x + c.right + p.M, fr ? f : 0);
  }
}

// Fades towards another record's box.
[[gnu::always_inline]] inline void fade_towards_owner(WindowTree& w, const LayerRecord& layer,
                                                      int32_t J) {
  const UiNode& o = w.node(layer.fade_owner);
  // The callback takes precedence over the stored lengths. Their order is left, top, right,
  // bottom.
  const std::array<double, 4> fr = layer.fades_by ? layer.fades_by() : layer.fades;
  for (int32_t i = J; i < w.instances.count; ++i) {
    size_t q = static_cast<size_t>(i) * kInstanceSize;
    widen_fade_y(w.instances.numbers.data(), q, o.y, fr[1], o.y + o.laid_height, fr[3]);
    widen_fade_x(w.instances.numbers.data(), q, o.x, fr[0], o.x + o.laid_width, fr[2]);
  }
}

// A capture keeps a copy of what was painted, relative to its origin record.
[[gnu::always_inline]] inline void keep_layer_capture(WindowTree& w, LayerRecord& layer,
                                                      int32_t index, int32_t J) {
  LayerCapture& c = *layer.capture;
  const UiNode& o = w.node(layer.capture_origin);
  c.glyph_values.clear();
  c.instances.assign(
      w.instances.at(J),
      w.instances.at(J) + static_cast<size_t>(w.instances.count - J) * kInstanceSize);
  const std::vector<double>& pieces = w.instances.pieces;
  for (size_t k = 0; k < c.instances.size(); k += kInstanceSize) {
    double* p = c.instances.data() + k;
    if (holds_pieces(p[5])) {
      // Slots 12 and 13 hold the start and count of pieces, four numbers each. The start is
      // rewritten to index the capture's own list: after a first instance with 5 pieces, the next
      // one starts at 5.
      size_t g = static_cast<size_t>(std::max(0.0, p[12])) * 4;
      size_t n = static_cast<size_t>(std::max(0.0, p[13])) * 4;
      p[12] = static_cast<double>(c.glyph_values.size() / 4);
      if (g + n <= pieces.size())
        c.glyph_values.insert(c.glyph_values.end(), pieces.begin() + static_cast<ptrdiff_t>(g),
                              pieces.begin() + static_cast<ptrdiff_t>(g + n));
    }
    // Positions become relative to the origin record, and fade lines and the point at slot 33 move
    // only when their switch is on, as in scale_instances.
    p[0] -= o.x, p[1] -= o.y;
    p[16] -= o.x, p[18] -= o.x, p[17] -= o.y, p[19] -= o.y;
    if (p[53] > 0) p[52] -= o.y;
    if (p[55] > 0) p[54] -= o.y;
    if (p[57] > 0) p[56] -= o.x;
    if (p[59] > 0) p[58] -= o.x;
    if (p[32] != 0) p[33] -= o.x, p[34] -= o.y;
  }
  std::array<double, 4> b = layer_box(w, index);
  c.box = {b[0] - o.x, b[1] - o.y, b[2], b[3]};
  c.frame = w.frame_count;
}

// Paints the record now inside its clips and moves what it made by the transform; answers the
// first instance it made.
[[gnu::always_inline]] inline int32_t paint_layer_now(WindowTree& w, const LayerRecord& layer,
                                                      int32_t index, double alpha,
                                                      const LayerTransform& t, const LayerPlace& p,
                                                      const LayerCut& c, bool layered) {
  PaintState& ps = paint_state();
  const double paint_opacity = ps.paint_opacity;
  // The factor reaches the painter through the shared paint state and must be undone after the
  // paint, or later records would be dimmed too.
  ps.paint_opacity = paint_opacity * t.opacity_factor;
  // Read before any push, because the instances are cut to this surrounding clip once they have
  // been moved.
  const ClipEntry before = top_clip_entry();
  const std::array<double, 4> outer{before[0], before[1], before[2], before[3]};
  const int32_t pushed = push_layer_clips(w.node(index), t, p, c, before);
  const int32_t mode = state.mode;
  if (layered || layer.isolated) state.mode = 2;
  if (p.in_force) {
    // Stored with the absolute origin and the rounded offset, so a kind 2 record queued inside
    // replays exactly the move applied here.
    LayerTransform at = t;
    at.origin_x = p.K;
    at.origin_y = p.L;
    at.offset_x = p.M;
    at.offset_y = p.N;
    state.transforms.push_back(at);
  }
  const int32_t J = w.instances.count;
  const int32_t hits = static_cast<int32_t>(w.hit_ids_next.size());
  paint_plainly(w, index, alpha);
  if (p.in_force) state.transforms.pop_back();
  ps.paint_opacity = paint_opacity;
  state.mode = mode;
  // The pops must come before scale_instances, which takes the top of the stack for the
  // surrounding clip.
  for (int32_t i = 0; i < pushed; ++i) pop_clip();
  if (state.mode == 2 || layered || layer.isolated) cut_hit_regions(w, hits);
  if (p.moves) {
    flatten_groups_from(w, J);
    scale_instances(w, J, w.instances.count, p.K, p.L, t.scale_x, t.scale_y, p.M, p.N, outer,
                    {before[4], before[5], before[6], before[7]},
                    {before[8], before[9], before[10], before[11]});
    if (t.turn != 0)
      turn_instances(w.instances.numbers, J, w.instances.count, t.turn, p.M + p.K, p.N + p.L,
                     outer);
  }
  return J;
}

}  // namespace

bool paint_layered(WindowTree& w, int32_t index, double opacity) {
  // The record handed to the plain path right now.
  if (index == state.painting_record) {
    state.painting_record = -1;
    return false;
  }
  const LayerRecord* found = paint_record(w, index);
  if (found == nullptr) return false;
  // The layer is written to later: settle_layer_kind may change its kind, and keep_layer_capture
  // fills its capture.
  LayerRecord& layer = const_cast<LayerRecord&>(*found);
  if (layer.has_effects && index != state.effects_record)
    return paint_with_effects(w, layer, index, opacity);
  // In the throwaway pass an isolated layer is reported as done without being painted, and any
  // other is drawn plainly.
  if (state.mode == 1) return layer.isolated;
  const LayerTransform t = layer.resolved_at(index);
  const int32_t kind = settle_layer_kind(layer);
  const UiNode& r = w.node(index);
  const LayerCut c = layer_cut(layer, r.laid_width, r.laid_height);
  // Nothing layered about it.
  const bool identity = t.is_identity();
  if (identity && kind <= 1 && !layer.capture && !layer.isolated && !c.clipping &&
      layer.fade_owner < 0)
    return false;
  // A layer that is only isolated, captured or fading towards an owner is not layered in this
  // sense, so it is not postponed in mode 0.
  const bool layered = !identity || kind > 1 || c.clipping;
  if (postpone_layer_record(w, layer, index, opacity, kind, layered)) return true;
  const double alpha = opacity * t.opacity;
  // Comes after the postponing step, so a layer too faint to see has still had its throwaway pass.
  // Opacity 0.03 times 0.05 is 0.0015 and is skipped. A capture is painted anyway, since its copy
  // is needed.
  if ((alpha <= 0.002 || c.none_visible) && !layer.capture) return true;
  const LayerPlace p = layer_place(w, r, t);
  const int32_t J = paint_layer_now(w, layer, index, alpha, t, p, c, layered);
  if (c.clipping && layer.edge_fade > 0) fade_cut_edges(w, r, layer, c, p, J);
  if (layer.fade_owner >= 0 && layer.fade_owner < w.node_count) fade_towards_owner(w, layer, J);
  // Comes last, so that the copy includes the fades added above.
  if (layer.capture && layer.capture_origin >= 0 && layer.capture_origin < w.node_count)
    keep_layer_capture(w, layer, index, J);
  return true;
}

// Queues 3, 4 and 5 are emptied without replaying transforms, so their records appear where the
// window lays them out, apart from their own transform. The order among the three is up to the
// caller.
void paint_layer_queue(WindowTree& w) { paint_queue(w, state.queue3, state.busy3); }
void paint_queued(WindowTree& w) { paint_queue(w, state.queue4, state.busy4); }
void paint_queued_second(WindowTree& w) { paint_queue(w, state.queue5, state.busy5); }

}  // namespace ulra
