/*
 * Holds what runs between a finished layout and the paint, with small helpers for paths, list keys
 * and window corners. lay_out_roots lays out the main root and the layers, then run_post_layout
 * calls the passes that other code has put into the table. Two of the services change geometry:
 * with_settled_geometry moves scaled text for the length of one check and puts it back, while
 * place_blended_overlays builds and places new roots. Their lists are globals registered as window
 * state, so they belong to the current window.
 */
#include "app/tree_services.h"

#include <algorithm>
#include <cmath>

#include "lint/lint_walk.h"
#include "runtime/app.h"
#include "window/window_state.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"

namespace ulra {

namespace {

// Keyboard line step, and the overlap kept between pages.
constexpr double kLineStep = 40;

std::vector<ScaledTextNode> g_scaled_text;
std::map<int32_t, double> g_scale_table;
std::vector<BlendedOverlay> g_overlays;
bool g_tree_services_installed = false;

// True only for an index in range with a record in it, so a caller may dereference the slot after
// it.
bool has_slot(const WindowTree& w, int32_t slot) {
  return slot >= 0 && slot < static_cast<int32_t>(w.nodes.size()) && w.nodes[size_t(slot)];
}

}  // namespace

PostLayoutPasses& post_layout_passes() {
  static PostLayoutPasses p;
  return p;
}

void run_post_layout() {
  PostLayoutPasses& p = post_layout_passes();
  // The sequence is fixed here, whatever order the passes were set in. The second lint follows the
  // overlays and so runs once they are placed. Pointers are used so that each slot is looked at
  // when its turn comes: a pass may still set or clear a later one.
  for (const std::function<void()>* pass :
       {&p.scroll_bars, &p.sideways, &p.watch_layout_reads, &p.lint, &p.access_descriptions,
        &p.readback_left_out, &p.selection_update, &p.blended_overlays, &p.lint_second,
        &p.watch_paint_reads, &p.words_watch, &p.readback_value, &p.sideways_second,
        &p.reuse_checks})
    if (*pass) (*pass)();
}

// A negative time means nothing is due; otherwise the earlier one wins. (30, 50) gives 30, (-1,
// 50) gives 50, (30, -1) gives 30 and (-1, -1) stays -1.
double next_due(double tree_due, double window_due) {
  if (window_due >= 0 && (tree_due < 0 || tree_due >= window_due)) return window_due;
  return tree_due;
}

// Counts the siblings ahead of the slot. A root or an invalid slot also gives 0, so the result
// alone does not tell these from a first child.
int32_t child_position(const WindowTree& w, int32_t slot) {
  if (slot < 0 || slot >= static_cast<int32_t>(w.nodes.size()) || !w.nodes[size_t(slot)]) return 0;
  const UiNode& n = *w.nodes[size_t(slot)];
  if (n.parent < 0 || n.parent >= static_cast<int32_t>(w.nodes.size()) ||
      !w.nodes[size_t(n.parent)])
    return 0;
  int32_t count = 0;
  for (int32_t c = w.nodes[size_t(n.parent)]->first_child;
       c >= 0 && c != slot && c < static_cast<int32_t>(w.nodes.size()) && w.nodes[size_t(c)];
       c = w.nodes[size_t(c)]->next_sibling)
    ++count;
  return count;
}

// Lists positions from the node upward and leaves the root out. The third child of the root's
// second child gives {2, 1}; the root itself gives an empty list.
std::vector<int32_t> path_values(const WindowTree& w, int32_t slot) {
  std::vector<int32_t> out;
  for (int32_t s = slot, guard = 0;
       s >= 0 && s < static_cast<int32_t>(w.nodes.size()) && w.nodes[size_t(s)] &&
       w.nodes[size_t(s)]->parent >= 0 && guard < 100000;
       s = w.nodes[size_t(s)]->parent, ++guard)
    out.push_back(child_position(w, s));
  return out;
}

ListKeyOps& list_key_ops() {
  static ListKeyOps o;
  return o;
}

// Returns whether the key was used. Whoever sets exists must set scroll_by and jump as well,
// because these two are called without a test.
bool list_key(uint32_t list, int32_t key) {
  ListKeyOps& o = list_key_ops();
  if (!o.exists || !o.exists(list)) return false;
  double viewport = o.viewport ? o.viewport(list) : 0;
  switch (key) {
    case 5:
      o.scroll_by(list, -kLineStep);
      break;
    case 6:
      o.scroll_by(list, kLineStep);
      break;
    case 8:
      o.jump(list, false);
      break;
    case 9:
      o.jump(list, true);
      break;
    case 15:
      // A page moves by the viewport less one line step: with a viewport of 600 it goes 560, and
      // 40 of the old page stay in sight.
      o.scroll_by(list, -(viewport - kLineStep));
      break;
    case 16:
      o.scroll_by(list, viewport - kLineStep);
      break;
    default:
      // Leaves before wheel_motion, so an unknown key has no effect on the list.
      return false;
  }
  if (o.wheel_motion) o.wheel_motion(list);
  return true;
}

// Takes the weighted mean of the entries' rectangles, then goes the given fraction of the way to
// the target. With x = 0 at weight 1, x = 50 at weight 3 and a target x of 100, the mean is 150 /
// 4 = 37.5, and a fraction of 0.5 gives 68.75.
std::optional<std::array<double, 4>> blend_rect(
    const std::vector<BlendEntry>& blend, int32_t target, double fraction,
    const std::function<std::optional<std::array<double, 4>>(int32_t)>& rect_of) {
  std::optional<std::array<double, 4>> t = rect_of(target);
  if (!t) return std::nullopt;
  double sum = 0;
  std::array<double, 4> acc{0, 0, 0, 0};
  for (const BlendEntry& e : blend) {
    std::optional<std::array<double, 4>> r = rect_of(e.slot);
    // An entry without a rectangle drops out together with its weight; dividing by the sum of the
    // rest keeps the mean right.
    if (!r) continue;
    sum += e.weight;
    for (size_t i = 0; i < 4; ++i) acc[i] += e.weight * (*r)[i];
  }
  std::array<double, 4> base = *t;
  // With no usable entries, or weights that cancel out, the target itself is the base and nothing
  // is divided by a sum near zero.
  if (std::fabs(sum) >= 1e-9)
    for (size_t i = 0; i < 4; ++i) base[i] = acc[i] / sum;
  std::array<double, 4> out;
  for (size_t i = 0; i < 4; ++i) out[i] = base[i] + ((*t)[i] - base[i]) * fraction;
  // Negative weights or a fraction outside 0 to 1 can push a size below zero; positions may be
  // negative and are left as they are.
  out[2] = std::max(out[2], 0.0);
  out[3] = std::max(out[3], 0.0);
  return out;
}

// ---- the post-layout step ----

LayOutHooks& lay_out_hooks() {
  static LayOutHooks h;
  return h;
}

// A set hook takes over entirely, including the handling of a bad slot. The fallback writes only
// the record's own rectangle and does not lay out its children.
void lay_out_node(WindowTree& w, int32_t slot, double x, double y, double width, double height) {
  if (LayOutHooks& h = lay_out_hooks(); h.lay_out_node) {
    h.lay_out_node(w, slot, x, y, width, height);
    return;
  }
  if (!has_slot(w, slot)) return;
  UiNode& n = *w.nodes[size_t(slot)];
  n.x = x;
  n.y = y;
  n.laid_width = width;
  n.laid_height = height;
}

void lay_out_roots(WindowTree& w, int32_t main_root, double width, double height) {
  lay_out_node(w, main_root, 0, 0, width, height);
  // A pass may open a layer; the copy keeps the loop on the roots there were.
  std::vector<int32_t> layers = w.layer_roots;
  // The main root may be among the layers too, and is not laid out a second time.
  for (int32_t root : layers)
    if (root != main_root) lay_out_node(w, root, 0, 0, width, height);
  // Run once, after the last root, so that the passes see the geometry of all the layers.
  run_post_layout();
}

// ---- checks against settled geometry ----

SettleHooks& settle_hooks() {
  static SettleHooks h;
  return h;
}
std::vector<ScaledTextNode>& scaled_text_nodes() { return g_scaled_text; }
std::map<int32_t, double>& settle_scale_table() { return g_scale_table; }

// Runs the check exactly once on either path, with scaled text moved to where its placed words are
// when the hooks allow it.
void with_settled_geometry(const std::function<void()>& check) {
  SettleHooks& h = settle_hooks();
  // Without a tree or the two needed hooks, or with a tree state other than 0, the check sees the
  // geometry as it stands.
  if (!h.has_tree || !h.has_tree() || !h.geometry || !h.placed_words ||
      (h.tree_state_word && h.tree_state_word() != 0)) {
    check();
    return;
  }
  const int32_t count = h.node_count ? h.node_count() : 0;
  std::vector<std::pair<int32_t, PlacedGeometry>> saved;
  std::vector<int32_t> scaled;
  for (const ScaledTextNode& e : g_scaled_text) {
    if (e.slot < 0 || e.slot >= count) continue;
    std::optional<PlacedRun> run = h.placed_words(e.slot);
    PlacedGeometry* g = h.geometry(e.slot);
    if (!run || g == nullptr) continue;
    const double f = h.laid_height_factor ? h.laid_height_factor(e.slot) : 1.0;
    // The node is already where its words are and unscaled, so its subtree need not be walked.
    if (f == 1 && g->x == run->x && g->y == run->y && run->scale == 1) continue;
    // The origin is kept apart because the node itself is the first to be rewritten, and its
    // descendants are still measured from the old place. With ox = 10, f = 0.5 and run->x = 12, a
    // child at x = 30 moves to 22.
    const double ox = g->x, oy = g->y;
    // Depth first, children in order, with a stack of its own.
    std::vector<int32_t> stack{e.slot};
    for (int guard = 0; !stack.empty() && guard < 1000000; ++guard) {
      int32_t s = stack.back();
      stack.pop_back();
      PlacedGeometry* n = h.geometry(s);
      if (n == nullptr) continue;
      // Saved before the change, as this copy is what the restore below writes back.
      saved.emplace_back(s, *n);
      n->x = (n->x - ox) * f + run->x;
      n->y = (n->y - oy) * f + run->y;
      n->w *= f;
      n->h *= f;
      n->scale *= run->scale;
      if (f != 1) {
        // The factors are in the table only while the check runs; the scaled list remembers which
        // to erase.
        g_scale_table[s] = f;
        scaled.push_back(s);
      }
      if (h.children) {
        std::vector<int32_t> kids = h.children(s);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
      }
    }
  }
  check();
  // Backwards, so a node saved twice (a scaled node inside another) ends as it began.
  for (auto it = saved.rbegin(); it != saved.rend(); ++it)
    if (PlacedGeometry* n = h.geometry(it->first)) *n = it->second;
  for (int32_t s : scaled) g_scale_table.erase(s);
}

// ---- blended overlays ----

OverlayHooks& overlay_hooks() {
  static OverlayHooks h;
  return h;
}
std::vector<BlendedOverlay>& blended_overlays() { return g_overlays; }

// For each listed overlay this works out the blended rectangle, makes a root, lets the builder
// fill it and then lays it out.
void place_blended_overlays(WindowTree& w) {
  OverlayHooks& h = overlay_hooks();
  std::function<std::optional<std::array<double, 4>>(int32_t)> rect_of = h.rect_of;
  if (!rect_of) {
    rect_of = [&w](int32_t slot) -> std::optional<std::array<double, 4>> {
      if (!has_slot(w, slot)) return std::nullopt;
      const UiNode& n = *w.nodes[size_t(slot)];
      return std::array<double, 4>{n.x, n.y, n.laid_width, n.laid_height};
    };
  }
  // A copy: a builder may touch the list, which is emptied afterwards.
  std::vector<BlendedOverlay> list = g_overlays;
  for (const BlendedOverlay& o : list) {
    std::optional<std::array<double, 4>> r = blend_rect(o.blend, o.target, o.fraction, rect_of);
    // A target without a rectangle means no overlay this time; its entry still goes when the list
    // is cleared.
    if (!r) continue;
    std::function<void()> restore = o.context ? o.context() : nullptr;
    // With no hook the root is -1, which has_slot refuses: nothing is built, yet the context is
    // still restored.
    int32_t root = h.new_overlay_root ? h.new_overlay_root(w) : -1;
    if (has_slot(w, root)) {
      UiNode& n = *w.nodes[size_t(root)];
      // The size is set before the builder runs, so that it can already be read from the root; the
      // position follows with the layout.
      n.laid_width = (*r)[2];
      n.laid_height = (*r)[3];
      auto build = [&] {
        if (o.builder) o.builder(o, (*r)[2], (*r)[3]);
      };
      if (h.in_scope) {
        h.in_scope(o.scope, build);
      } else {
        build();
      }
    }
    if (restore) restore();
    // The slot is checked again, since the builder has run in between and may have changed the
    // node list.
    if (has_slot(w, root)) lay_out_node(w, root, (*r)[0], (*r)[1], (*r)[2], (*r)[3]);
  }
  g_overlays.clear();
}

// ---- the window's shape ----

WindowShape window_shape() {
  WindowShape s;
  s.corner_radius = window_corner_radius();
  s.window = &window_tree();
  s.zoom = ui_zoom();
  return s;
}

CornerContext window_corner_context() {
  const WindowShape s = window_shape();
  CornerContext c;
  c.window_radius = s.corner_radius;
  // Without corner ranges on the window, the context keeps its default rule and carries just the
  // radius and the zoom.
  if (s.window && s.window->corner_ranges) {
    const std::array<double, 4>& r = *s.window->corner_ranges;
    c.rule = CornerRule{r[0], r[1], r[2], r[3]};
  }
  c.zoom = s.zoom;
  return c;
}

void tree_services_install() {
  if (g_tree_services_installed) return;
  g_tree_services_installed = true;
  // Radii that follow the window's corners resolve against this window's shape.
  set_corner_context_source(&window_corner_context);
  // The layout lint judges scaled text where its layout puts it.
  lint_settle_hook() = with_settled_geometry;
  // Registered so that each window has its own scaled text, factors and overlays, starting from
  // empty ones.
  register_window_state(
      state_entry_new<ScaledTextNode>(g_scaled_text, [] { return std::vector<ScaledTextNode>{}; }));
  register_window_state(state_entry_new<std::map<int32_t, double>>(
      g_scale_table, [] { return std::map<int32_t, double>{}; }));
  register_window_state(
      state_entry_new<BlendedOverlay>(g_overlays, [] { return std::vector<BlendedOverlay>{}; }));
}

// Empties the lists of the current window and puts default tables in place of the hooks, which
// drops whatever had been set in them.
void tree_services_reset() {
  g_scaled_text.clear();
  g_scale_table.clear();
  g_overlays.clear();
  lay_out_hooks() = LayOutHooks{};
  settle_hooks() = SettleHooks{};
  overlay_hooks() = OverlayHooks{};
  post_layout_passes() = PostLayoutPasses{};
  set_corner_context_source(nullptr);
  lint_settle_hook() = nullptr;
  g_tree_services_installed = false;
}

}  // namespace ulra
