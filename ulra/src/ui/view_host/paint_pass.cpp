#include "ui/view_host/paint_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "paint/clip_stack.h"
#include "paint/frame_out.h"
#include "paint/instances.h"
#include "ui/app/frame_marks.h"
#include "ui/app/frame_state.h"
#include "ui/app/side_tables.h"
#include "ui/view_host/layer_paint.h"
#include "ui/view_host/paint_pieces.h"
#include "ui/view_host/window_host.h"
#include "ui/view_ride/retention.h"
#include "ui/view_ride/ride_instances.h"
#include "ui/view_ride/style_moves.h"
#include "ui/view_ride/turn.h"
#include "view/binding.h"

namespace ulra {

NodeSideTable<std::shared_ptr<StreamShown>> stream_views;
NodeSideTable<FieldPainter> field_painters;
NodeSideTable<PictureStep> picture_steps;

namespace {

PaintPassStats stats;
int32_t theme_gen = 0;
int32_t pass_counter = 0;

// The pass at which a paint change (a repaint or a new place) last reached a node or a node
// under it, per slot.
struct Stamp {
  int32_t generation{-1};
  int32_t pass{0};
};
std::vector<Stamp> stamps;

void stamp_paint_change(const Tree& tree, NodeId id, int32_t pass) {
  if (!tree.is_live(id)) return;
  for (int32_t s = id.slot; s >= 0; s = tree.node(s).parent) {
    if (stamps.size() <= static_cast<size_t>(s)) stamps.resize(static_cast<size_t>(s) + 1);
    Stamp& e = stamps[static_cast<size_t>(s)];
    int32_t g = tree.node(s).generation;
    if (e.generation == g && e.pass >= pass) break;
    e = {g, pass};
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
struct FactsKey {
  uint32_t repaints{0}, structure{0};
  int32_t layouts{0};
  size_t nodes{0};
  const Tree* tree{nullptr};
  bool operator==(const FactsKey&) const = default;
};
FactsKey facts_key;
std::vector<uint8_t> facts;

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

void note_node_reach(Tree& t, int32_t pos) {
  size_t up = static_cast<size_t>(pos);
  const Node& n = t.node(t.order[up]);
  double w = n.painted ? n.painted->width : n.laid_width;
  double h = n.painted ? n.painted->height : n.laid_height;
  const PaintRecord& p = n.paint;
  static const int32_t drawn_off_class =
      property_change_class(static_cast<int32_t>(PropertyKind::DrawnOff));
  static const int32_t scale_class =
      property_change_class(static_cast<int32_t>(PropertyKind::Scale));
  bool plain = !n.moved_by && n.laid_scale == 1 && p.turn == 0 && p.ring.size == 0 &&
               (p.shadow.colour & 0xffu) == 0 && !has_binding(n, drawn_off_class) &&
               !has_binding(n, scale_class) && std::isfinite(w) && std::isfinite(h);
  self_ok[up] = plain ? 1 : 0;
  own_box[up] = {static_cast<float>(n.laid_x + p.drawn_off.x),
                 static_cast<float>(n.laid_y + p.drawn_off.y), static_cast<float>(w),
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

void refresh_facts(Tree& t) {
  FactsKey key{t.repaint_count, t.structure_counter_a, t.layout_count, t.order.size(), &t};
  const size_t n_pos = t.order.size();
  if (key == facts_key && !facts.empty()) {
    // Nodes placed anew since: their own boxes, then the reach of their ancestors.
    if (t.placed.size() <= 64) {
      for (const NodeId& id : t.placed) {
        if (!t.is_live(id) || static_cast<size_t>(id.slot) >= t.position.size()) continue;
        int32_t pos = t.position[static_cast<size_t>(id.slot)];
        if (pos < 0 || static_cast<size_t>(pos) >= n_pos ||
            t.order[static_cast<size_t>(pos)] != id.slot)
          continue;
        note_node_reach(t, pos);
        for (int32_t a = pos; a >= 0; a = t.parent_position[static_cast<size_t>(a)])
          gather_reach(t, a);
      }
      return;
    }
  }
  facts_key = key;
  facts.assign(static_cast<size_t>(t.size()), 0);
  reach.assign(n_pos, Reach{});
  own_box.assign(n_pos, Reach{});
  reach_ok.assign(n_pos, 0);
  self_ok.assign(n_pos, 0);
  for (size_t pos = 0; pos < n_pos; ++pos) {
    int32_t slot = t.order[pos];
    const Node& n = t.node(slot);
    const PaintRecord& p = n.paint;
    uint8_t f = 0;
    if (n.keyed_row) f |= kKeyedRow;
    if (p.clips_drawn) f |= kClipsOwn;
    if (p.clips || n.clips) f |= kClipsChildren;
    if (p.turn != 0 || (p.shadow.colour & 0xffu) != 0 || p.ring.size != 0) f |= kNeverCulled;
    if (!p.words.empty()) f |= kHasWords;
    if (p.fades[0] > 0 || p.fades[1] > 0 || p.fades[2] > 0 || p.fades[3] > 0) f |= kHasFades;
    if (n.moved_by) f |= kMoves;
    facts[static_cast<size_t>(slot)] = f;
    note_node_reach(t, static_cast<int32_t>(pos));
  }
  for (size_t pos = n_pos; pos-- > 0;) gather_reach(t, static_cast<int32_t>(pos));
}

// A stack entry covers the positions [pos, end) of the walk's pre-order.
struct Span {
  int32_t pos{0}, end{0};
  bool holds(int32_t q) const { return q >= pos && q < end; }
};
struct AfterChild {
  Span span;
  TakenInstance inst;
};
struct FadeScope {
  Span span;
  Rect4 rect;
  std::array<double, 4> fades;  // left, top, right, bottom
};

struct Pass {
  WindowTree* w{nullptr};
  Tree* t{nullptr};
  int32_t number{0};
  std::vector<Span> clip_owners;
  std::vector<AfterChild> after_children;
  std::vector<FadeScope> fade_scopes;
  std::vector<Span> ride_spans;  // parallel to the open rides
  std::optional<Span> row_span;

  void append_after(AfterChild& a) {
    InstanceArray& arr = w->instances;
    if (static_cast<size_t>(arr.count + 1) * kInstanceSize > arr.numbers.size())
      grow_instances(arr);
    std::copy(a.inst.numbers.begin(), a.inst.numbers.end(), arr.at(arr.count));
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
  void unwind_to_node(std::optional<int32_t> q) {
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
    close_moving_row(*w);
    row_span.reset();
  }

  bool visit(int32_t pos, double x, double y, double alpha, double scale, double ux, double uy);
};

bool top_clip_rounded() {
  const double* c = top_clip_numbers();
  for (size_t i = 4; i < 8; ++i)
    if (c[i] != 0 || c[i + 12] != 0) return true;
  return false;
}

bool outside_top_clip(double x, double y, double w, double h) {
  const double* c = top_clip_numbers();
  return x > c[2] || y > c[3] || x + w < c[0] || y + h < c[1];
}

int32_t list_row_of(const Tree& t, const Node& n, int32_t slot) {
  if (!n.keyed_row || n.parent < 0) return -1;
  const std::vector<int32_t>& kids = t.node(n.parent).children;
  auto it = std::find(kids.begin(), kids.end(), slot);
  return it == kids.end() ? -1 : static_cast<int32_t>(it - kids.begin());
}

bool Pass::visit(int32_t pos, double x, double y, double alpha, double scale, double ux,
                 double uy) {
  Tree& tree = *t;
  WindowTree& win = *w;
  int32_t slot = tree.order[static_cast<size_t>(pos)];
  Span span{pos, tree.subtree_end[static_cast<size_t>(pos)]};
  Node& n = tree.node(slot);
  NodeId id{slot, n.generation};
  const uint8_t f = facts[static_cast<size_t>(slot)];
  ++stats.nodes_visited;
  RideState& rs = rides();

  // 1. Close what the node is not inside.
  while (!ride_spans.empty() && !ride_spans.back().holds(pos)) close_innermost_ride();
  if (row_span && !row_span->holds(pos)) close_row();
  unwind_to_node(pos);
  while (!fade_scopes.empty() && !fade_scopes.back().span.holds(pos)) fade_scopes.pop_back();
  // 2. The root paints nothing of its own.
  if (slot == 0) return false;
  // A subtree that reaches nowhere inside the clip paints nothing: it is not walked. An open
  // ride still grows by its reach, so it is never moved over content it did not paint.
  if (self_ok[static_cast<size_t>(pos)] && reach_ok[static_cast<size_t>(pos)]) {
    const Reach& e = reach[static_cast<size_t>(pos)];
    double l = x + e.l * scale, t0 = y + e.t * scale;
    double rw = (e.r - e.l), rh = (e.b - e.t);
    if (outside_top_clip(l, t0, rw * scale, rh * scale)) {
      note_painted_node(id, l, t0, scale, rw, rh, false, false);
      ++stats.subtrees_skipped;
      return true;
    }
  }

  const double width = n.painted->width * scale, height = n.painted->height * scale;
  const int32_t stamp = paint_stamp_of(n, slot);

  // 3. A node that slides under a moved-by offset: the moving row, or its offset applied.
  if (f & kMoves) {
    abandon_steady_rides();
    ride_spans.resize(rs.open_rides.size());
    bool candidate = !top_clip_rounded() && rs.open_rides.empty() && !rs.moving_row &&
                     fade_scopes.empty() && rs.mode == 0 && !rs.damage_suppressed &&
                     ride_groups_on();
    int32_t row = list_row_of(tree, n, slot);
    if (candidate) {
      Point m = tree.moved_by_at(id, win.frame_ms).value_or(Point{});
      double parent_scale = n.laid_scale != 0 ? scale / n.laid_scale : scale;
      double ox = m.x * parent_scale, oy = m.y * parent_scale;
      double rx = x - ox, ry = y - oy;
      if (auto ride =
              find_row_ride(win, id, stamp, rx, ry, alpha, rx + width, ry + height, scale)) {
        ClipEntry c = top_clip_entry();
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
      note_moved_row(row);
    }
  }

  // 5. Rides.
  if (fade_scopes.empty()) {
    bool primary = false, steady = false;
    if (rs.open_primary == 0 && (f & kKeyedRow) &&
        box_inside_top_clip_on_an_axis(width, height, x, y)) {
      abandon_steady_rides();
      ride_spans.resize(rs.open_rides.size());
      primary = true;
    } else if (!rs.open_rides.empty() || !rs.moving_row) {
      bool enough = span.end - span.pos - 1 >= 2 || (f & kHasWords);
      steady = ride_steady(id, stamp, number, x, y, alpha, enough && !(f & kKeyedRow));
    }
    if (primary || steady) {
      if (auto ride = find_ride(win, id, stamp, x, y, alpha, scale, x + width, y + height)) {
        reuse_ride(win, *ride, x - ride->x, y - ride->y);
        ++stats.rides_reused;
        stats.kept_instances += ride->count;
        return true;
      }
      if (steady && ride_table.has(id)) {
        ride_forget(id);
      } else {
        open_ride(win, id, number, x, y, alpha, x + width, y + height, width, height, false, steady,
                  static_cast<int32_t>(clip_owners.size()),
                  static_cast<int32_t>(after_children.size()));
        ride_spans.push_back(span);
        ++stats.rides_opened;
      }
    }
  }

  // 6. The node counts into what is open.
  note_painted_node(id, x, y, scale, n.painted->width, n.painted->height, false, false);
  // 7. Too faint to paint: its children still are, each with its own opacity.
  if (alpha <= 0.002) return false;
  const bool never_culled = f & kNeverCulled;
  const double turn = never_culled ? n.paint.turn : 0;
  if (turn != 0) spoil_open_ride();
  const bool clips_children = f & kClipsChildren, clips_own = f & kClipsOwn;
  // 12. Own clip.
  if (clips_own) {
    double r = n.paint.radius * scale;
    push_clip_box(x, y, width, height, r, r, r, r);
    clip_owners.push_back(span);
  }
  // 14-16. The node's own instances, unless it lies wholly outside the clip.
  const int32_t S = win.instances.count;
  int32_t deferred = -1;
  bool culled = !never_culled && outside_top_clip(x, y, width, height);
  if (!culled) deferred = paint_view_node(win, tree, slot, x, y, alpha, scale, ux, uy, turn);
  // 18. Children clip.
  if (clips_children && !clips_own) {
    double r = n.paint.radius * scale;
    push_clip_box(x, y, width, height, r, r, r, r);
    clip_owners.push_back(span);
  }
  // 19. Fades of enclosing scopes reach what this node painted.
  for (const FadeScope& fs : fade_scopes)
    for (int32_t i = S; i < win.instances.count; ++i) {
      size_t q = static_cast<size_t>(i) * kInstanceSize;
      widen_fade_y(win.instances.numbers.data(), q, fs.rect[1], fs.fades[1], fs.rect[3],
                   fs.fades[3]);
      widen_fade_x(win.instances.numbers.data(), q, fs.rect[0], fs.fades[0], fs.rect[2],
                   fs.fades[2]);
    }
  // 21. Own fades.
  if (f & kHasFades) {
    const std::array<double, 4>& fades = n.paint.fades;
    spoil_open_ride();
    fade_scopes.push_back(
        {span,
         {x, y, x + width, y + height},
         {fades[0] * scale, fades[1] * scale, fades[2] * scale, fades[3] * scale}});
  }
  // 24. The border drawn over the children waits for the end of the subtree.
  if (deferred >= 0)
    for (TakenInstance& ti : take_deferred(win, deferred, -1))
      after_children.push_back({span, std::move(ti)});
  return false;
}

Pass* running = nullptr;

}  // namespace

PaintPassStats& paint_pass_stats() { return stats; }
int32_t& theme_generation() { return theme_gen; }

NodeRecorder& node_recorder() {
  static NodeRecorder recorder = record_node_plainly;
  return recorder;
}

RecordedPaint record_node_plainly(WindowTree& window, const Tree&, const Node& n, double width,
                                  double height, bool border_above) {
  RecordedPaint out;
  InstanceArray& arr = window.instances;
  const int32_t start = arr.count;
  const PaintRecord& p = n.paint;
  if (p.shadow.size > 0 && (p.shadow.colour & 0xffu) != 0) {
    push_inst(arr, 0, 0, width, height, p.radius, static_cast<double>(InstanceKind::shadow),
              p.shadow.size, 0, p.shadow.colour, 1.0, 0, 0, 0, 1.0);
  }
  uint32_t ground = p.ground_over.value_or(p.ground.value_or(0));
  bool edge_now = p.edge.width > 0 && p.edge.colour != 0 && !border_above;
  if (ground != 0 || edge_now)
    push_box(arr, 0, 0, width, height, p.radius, ground, edge_now ? p.edge.width : 0,
             edge_now ? p.edge.colour : 0, 1.0);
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
  return out;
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
  if (p[44] > 0 || p[45] > 0 || p[46] > 0 || p[47] > 0) {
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

std::array<double, 4> clip_rect_for_axes(int32_t axes, double x, double y, double w, double h) {
  if (axes == 1) return {x - 100000, y, w + 200000, h};
  if (axes == 2) return {x, y - 100000, w, h + 200000};
  return {x, y, w, h};
}

std::vector<TakenInstance> take_deferred(WindowTree& window, int32_t a, int32_t b) {
  std::vector<TakenInstance> out;
  TakeBookkeeping books;
  books.group_ref_positions = &rides().group_refs;
  int32_t hi = std::max(a, b), lo = std::min(a, b);
  if (hi >= 0) out.push_back(take_instance(window.instances, hi, books));
  if (lo >= 0 && lo != hi) out.insert(out.begin(), take_instance(window.instances, lo, books));
  return out;
}

int32_t paint_view_node(WindowTree& w, Tree& tree, int32_t slot, double x, double y, double opacity,
                        double scale, double offset_x, double /*offset_y*/, double turn) {
  Node& n = tree.node(slot);
  NodeId id{slot, n.generation};
  const PaintRecord& p = n.paint;
  const bool field = field_painters.has(id), stream = stream_views.has(id);
  const bool picture = picture_steps.has(id);
  // 1. Nothing of its own to draw: its recording goes.
  if (!p.draws_anything(p.ring, false) && !field && !stream && !picture) {
    recorded_paint_table.remove(id);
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
      p.edge.width > 0 && (live_child || picture || !p.words.empty() || !p.words_runs.empty() ||
                           !p.shapes.empty() || field || stream);
  // 4. Reuse of the recording.
  std::shared_ptr<RecordedPaint>* held = recorded_paint_table.get(id);
  bool reuse = held != nullptr && *held;
  if (reuse) {
    const RecordedPaint& r = **held;
    reuse =
        (!r.theme_bound || r.theme_stamp == theme_gen) && (!r.scale_bound || r.scale == w.scale) &&
        (!r.has_text || (r.scale == w.scale && is_whole_multiple(offset_x - r.x_phase, w.scale))) &&
        r.border_above == border_above;
  }
  // 5. Fresh paint.
  if (!reuse) {
    push_clip_none();
    auto rec =
        std::make_shared<RecordedPaint>(node_recorder()(w, tree, n, width, height, border_above));
    pop_clip();
    rec->scale = w.scale;
    rec->x_phase = offset_x;
    rec->theme_stamp = theme_gen;
    rec->border_above = border_above;
    recorded_paint_table.set(id, rec);
    held = recorded_paint_table.get(id);
    ++stats.recordings_made;
  }
  const RecordedPaint& rec = **held;
  // 6. Copy it in.
  add_glyph_deps(rec.glyph_deps);
  const int32_t S = w.instances.count;
  view_blit(w.instances, (static_cast<int64_t>(id.generation) << 32) | static_cast<uint32_t>(slot),
            rec.recording, x, y, opacity, x, y, BoxShift{}, w.scale);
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
  // 8. Live painters, never recorded; a ride or row holding them is never kept.
  if (picture) note_picture(w, id, x, y, scale, opacity, true, *picture_steps.get(id));
  if (field) {
    spoil_open_ride();
    spoil_moving_row();
    (*field_painters.get(id))(w, x, y, width* scale, height* scale, scale, opacity);
  }
  if (stream) {
    spoil_open_ride();
    spoil_moving_row();
    double r = p.radius * scale;
    stream_node_paint(w, **stream_views.get(id), x, y, width * scale, height * scale, std::nullopt,
                      {r, r, r, r});
  }
  // 9. Turn about the box centre.
  if (turn != 0) {
    ClipEntry c = top_clip_entry();
    turn_instances(w.instances.numbers, S, w.instances.count, turn, x + width * scale / 2,
                   y + height * scale / 2, {c[0], c[1], c[2], c[3]});
  }
  ++stats.nodes_painted;
  return rec.border_index >= 0 ? S + rec.border_index : -1;
}

void window_paint_pass(WindowTree& window, int32_t /*root*/) {
  Tree* tree = current_view_tree.get();
  if (tree == nullptr) return;
  window_tree_version->get();
  RideState& rs = rides();
  // The last frame's references went with its instances.
  end_ride_frame();
  rs.moved_ids.clear();
  rs.mode = 0;
  stats = PaintPassStats{};
  Pass pass;
  pass.w = &window;
  pass.t = tree;
  pass.number = ++pass_counter;
  refresh_facts(*tree);
  // Repaints the window host has not carried over yet (it drops their recordings itself).
  for (const NodeId& id : tree->repainted) {
    recorded_paint_table.remove(id);
    stamp_paint_change(*tree, id, pass.number);
  }
  for (const NodeId& id : tree->placed) stamp_paint_change(*tree, id, pass.number);
  Pass* outer = running;
  running = &pass;
  stream_windows().pass_running = true;
  const int32_t start_count = window.instances.count;
  const size_t clip_depth = clip_stack().numbers.size();
  push_clip(0, 0, window.width, window.height);
  tree->walk_placed(
      [&pass](int32_t pos, const PaintedRecord&, double x, double y, double alpha, double scale,
              double ux, double uy) { return pass.visit(pos, x, y, alpha, scale, ux, uy); },
      nullptr, nullptr, -1, false);
  while (!pass.ride_spans.empty()) pass.close_innermost_ride();
  if (pass.row_span) pass.close_row();
  pass.unwind_to_node(std::nullopt);
  while (clip_stack().numbers.size() > clip_depth) pop_clip();
  stream_windows().pass_running = false;
  running = outer;
  stats.instances = window.instances.count - start_count;
}

void install_paint_pass() {
  static bool registered = false;
  if (!registered) {
    registered = true;
    register_ride_state();
    register_window_state(state_entry_side_table(stream_views));
    register_window_state(state_entry_side_table(field_painters));
    register_window_state(state_entry_side_table(picture_steps));
    register_style_move_state();
    register_layer_paint_state();
    register_record_paint_side();
  }
  WindowHostHooks& h = window_host_hooks();
  h.paint_pass = window_paint_pass;
  h.node_let_go = [](NodeId id) {
    ride_release(id);
    recorded_paint_table.remove(id);
    stream_views.remove(id);
    field_painters.remove(id);
    picture_steps.remove(id);
  };
  h.after_build = [](WindowTree& w) {
    begin_row_counts();
    turn_style_moves(w);
  };
  h.frame_end = [](WindowTree&) {
    // The next build sets its records' marks and layers afresh.
    record_paint_side().turn();
    end_of_frame_requests();
  };
  h.node_repainted = [](NodeId id) {
    if (current_view_tree) stamp_paint_change(*current_view_tree, id, pass_counter + 1);
  };
}

}  // namespace ulra
