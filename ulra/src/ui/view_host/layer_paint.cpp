/*
 * Paints records that were put off until later and moves the instances they append to where their
 * layers stand. Queued records go through the painter hook, which appends to the window's instance
 * array; the new tail is then scaled, shifted and turned in place. The lookups choose between the
 * current and the previous layer list. One shared state holds the queues, busy flags, open
 * transforms and ranges to raise, so each drain saves and restores the mode.
 */
#include "ui/view_host/layer_paint.h"

#include <algorithm>
#include <cstring>

#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "ui/app/window_state.h"
#include "ui/app/window_tree.h"
#include "ui/view_ride/retention.h"
#include "ui/view_ride/rides.h"
#include "ui/view_ride/turn.h"

namespace ulra {

namespace {
LayerPaintState state;

// Compares exactly, without a tolerance: two transforms match only if they hold the same values.
bool same_transform(const LayerTransform& a, const LayerTransform& b) {
  return a.opacity == b.opacity && a.offset_x == b.offset_x && a.offset_y == b.offset_y &&
         a.scale_x == b.scale_x && a.scale_y == b.scale_y && a.origin_x == b.origin_x &&
         a.origin_y == b.origin_y && a.turn == b.turn && a.circle_radius == b.circle_radius &&
         a.opacity_factor == b.opacity_factor;
}

// The busy flag keeps a painter that calls back in here from draining the queue again. Without a
// painter the queue stays as it is.
void paint_queue(WindowTree& w, std::vector<QueuedRecord>& queue, bool& busy) {
  if (busy || queue.empty() || !record_painter()) return;
  busy = true;
  int32_t mode = state.mode;
  state.mode = 2;
  std::vector<QueuedRecord> q;
  // Swapping first means that records queued while painting land in the emptied queue, not in the
  // list being walked; they wait for a later call.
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

// The static inside the function is built on first use, so the hook can be set whatever the order
// in which files are initialised. It starts empty, hence the tests before each call.
std::function<void(WindowTree&, int32_t, double)>& record_painter() {
  static std::function<void(WindowTree&, int32_t, double)> painter;
  return painter;
}

// Returns null when layers are off, the index is out of range, the node is missing or the list has
// no entry for it; callers take null as no layer.
const LayerRecord* paint_record(const WindowTree& w, int32_t i) {
  if (!state.layers_on || i < 0 || i >= w.node_count || static_cast<size_t>(i) >= w.nodes.size() ||
      !w.nodes[static_cast<size_t>(i)])
    return nullptr;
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
  return {r.x + l->transform.offset_x, r.y + l->transform.offset_y,
          r.laid_width * l->transform.scale_x, r.laid_height * l->transform.scale_y};
}

// Compares the record's stamp with the current one, so changing the current stamp outdates the
// older stamps without clearing the list.
bool layer_stamped(const WindowTree&, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < state.record_stamps.size() &&
         state.record_stamps[static_cast<size_t>(i)] == state.layer_stamp;
}

void scale_instances(WindowTree& w, int32_t first, int32_t end, double ox, double oy, double sx,
                     double sy, double dx, double dy, const std::array<double, 4>& clip) {
  const bool scaled = sx != 1 || sy != 1;
  const double s = std::min(sx, sy);
  // Scales about the origin, then shifts: with origin 50, scale 2 and shift 10, 60 becomes 80.
  // Radii and other lengths without an axis use the smaller scale.
  auto X = [&](double v) { return (v - ox) * sx + ox + dx; };
  auto Y = [&](double v) { return (v - oy) * sy + oy + dy; };
  ClipEntry top = top_clip_entry();
  for (int32_t i = first; i < end; ++i) {
    double* p = w.instances.at(i);
    bool rounded_outer = p[44] > 0 || p[45] > 0 || p[46] > 0 || p[47] > 0;
    // An outer clip equal to the top of the clip stack belongs to the surroundings, not to the
    // moved content, so it stays where it is. The comparison must come before the values are
    // changed.
    bool outer_is_top = true;
    for (int k = 0; k < 12; ++k)
      outer_is_top = outer_is_top && p[40 + k] == top[static_cast<size_t>(12 + k)];
    if (rounded_outer && !outer_is_top) {
      p[40] = X(p[40]), p[42] = X(p[42]), p[41] = Y(p[41]), p[43] = Y(p[43]);
      if (scaled)
        for (int k = 44; k < 48; ++k) p[k] *= s;
    }
    p[0] = X(p[0]);
    p[1] = Y(p[1]);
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
    // An instance that carries exactly the surrounding clip keeps it. Another clip moves with the
    // content and is then cut to the surrounding one: a right edge of 60 scaled by 2 about 0 gives
    // 120, held to 100 if the clip ends there.
    bool on_clip = p[16] == clip[0] && p[17] == clip[1] && p[18] == clip[2] && p[19] == clip[3];
    if (!on_clip) {
      if (scaled)
        for (int k = 24; k < 28; ++k) p[k] *= s;
      p[16] = std::max(X(p[16]), clip[0]);
      p[17] = std::max(Y(p[17]), clip[1]);
      p[18] = std::min(X(p[18]), clip[2]);
      p[19] = std::min(Y(p[19]), clip[3]);
    }
  }
}

// Moves the given ranges to the end of the array in their order and closes the gaps; the count
// stays the same. Ranges are half-open and must be ascending without overlap. With 10 instances,
// ranges 2-4 and 6-7 leave 0, 1, 4, 5, 7, 8, 9, then 2, 3, 6.
void take_instances_since(WindowTree& w, const std::vector<std::pair<int32_t, int32_t>>& ranges) {
  if (ranges.empty()) return;
  flatten_groups_from(w, ranges.front().first);
  // The ranges are copied out first, because closing the gaps overwrites their places. The gaps
  // need memmove, as source and target can overlap.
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
}

void raise_top_ranges(WindowTree& w) {
  if (state.top_raise_ranges.empty()) return;
  take_instances_since(w, state.top_raise_ranges);
  state.top_raise_ranges.clear();
}

void paint_deferred(WindowTree& w) {
  if (state.mode == 1 || state.busy2 || state.busy3 || state.busy4 || state.busy5) return;
  if (state.queue2.empty() || !record_painter()) return;
  state.busy2 = true;
  int32_t mode = state.mode;
  state.mode = 2;
  std::vector<QueuedRecord> q;
  q.swap(state.queue2);
  ClipEntry c = top_clip_entry();
  const std::array<double, 4> clip{c[0], c[1], c[2], c[3]};
  size_t depth = state.transforms.size();
  for (QueuedRecord& e : q) {
    // A record can be painted here only if the transforms open now are the outer part of those it
    // was queued under. Otherwise it goes back to the queue for a later call.
    bool prefix = e.transforms.size() >= depth;
    for (size_t i = 0; prefix && i < depth; ++i)
      prefix = same_transform(e.transforms[i], state.transforms[i]);
    if (!prefix) {
      state.queue2.push_back(std::move(e));
      continue;
    }
    int32_t J = w.instances.count;
    record_painter()(w, e.record, e.opacity);
    // Applies the record's own transforms from the innermost outwards and stops at the ones still
    // open: with depth 1 and three transforms, index 2 and then 1.
    for (size_t i = e.transforms.size(); i-- > depth;) {
      const LayerTransform& t = e.transforms[i];
      if (t.offset_x != 0 || t.offset_y != 0 || t.scale_x != 1 || t.scale_y != 1 || t.turn != 0) {
        flatten_groups_from(w, J);
        scale_instances(w, J, w.instances.count, t.origin_x, t.origin_y, t.scale_x, t.scale_y,
                        t.offset_x, t.offset_y, clip);
      }
      // The scaling above has already carried the origin to origin plus offset, so the turn is
      // made about that point.
      if (t.turn != 0)
        turn_instances(w.instances.numbers, J, w.instances.count, t.turn, t.offset_x + t.origin_x,
                       t.offset_y + t.origin_y, clip);
    }
  }
  state.mode = mode;
  state.busy2 = false;
}

void paint_layer_queue(WindowTree& w) { paint_queue(w, state.queue3, state.busy3); }
void paint_queued(WindowTree& w) { paint_queue(w, state.queue4, state.busy4); }

}  // namespace ulra
