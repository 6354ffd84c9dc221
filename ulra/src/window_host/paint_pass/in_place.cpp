// The rewrite in place: a frame whose only changes are repaints rewrites those nodes'
// instances where the last whole pass left them.
#include "window_host/paint_pass/pass_state.h"

namespace ulra {

[[gnu::flatten]] std::optional<std::vector<int32_t>> nodes_to_repaint_in_place(
    const WindowTree& window) {
  using namespace paint_pass_parts;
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
  for (size_t k = 0; k < repaints_since.size(); ++k) {
    // The nodes lie far apart: one some steps ahead is asked for as this one is read.
    if (constexpr size_t kAhead = 8; k + kAhead < repaints_since.size()) {
      const int32_t a = repaints_since[k + kAhead].slot;
      if (a >= 0 && a < t->size()) __builtin_prefetch(&t->node(a).generation);
      if (a >= 0 && static_cast<size_t>(a) < painted_at.size()) __builtin_prefetch(&painted_at[a]);
    }
    const NodeId& id = repaints_since[k];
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

namespace paint_pass_parts {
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

// Eight colour words written over the old ones unless every byte is equal; true when written.
// Two words at a time in registers: a call to memcmp and a string copy, which a plain copy of
// these 64 bytes compiles to, cost more than the words.
using WordPair = uint64_t __attribute__((vector_size(16), aligned(8), may_alias));
[[gnu::always_inline]] inline bool write_colour_words(double* old, const double* words) {
  auto* to = reinterpret_cast<WordPair*>(old);
  const auto* from = reinterpret_cast<const WordPair*>(words);
  const WordPair w0 = from[0], w1 = from[1], w2 = from[2], w3 = from[3];
  const WordPair d = (to[0] ^ w0) | (to[1] ^ w1) | (to[2] ^ w2) | (to[3] ^ w3);
  if ((d[0] | d[1]) == 0) return false;
  to[0] = w0;
  to[1] = w1;
  to[2] = w2;
  to[3] = w3;
  return true;
}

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
    if (!write_colour_words(old + 8, words)) continue;
    if (!rewritten.ends_with(place)) rewritten.add(place);
    if (k == 0) colours_only.add(place);
  }
  return true;
}

}  // namespace
}  // namespace paint_pass_parts

std::optional<std::vector<int32_t>> repaint_nodes_in_place(WindowTree& window,
                                                           std::span<const int32_t> slots) {
  using namespace paint_pass_parts;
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
        // The edge's copy too: its words are compared even when the ground alone changed.
        const int32_t edge = ea->border >= 0 ? ea->border : ea->first + 1;
        if (edge < end) {
          __builtin_prefetch(arr.at(edge) + 8);
          __builtin_prefetch(arr.at(edge) + 15);
        }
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

}  // namespace ulra
