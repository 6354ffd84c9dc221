/*
 * Answers small questions about the window's tree and its lists: where a node stands among its
 * siblings, which due time comes first, where a blended overlay lies and how far a key scrolls.
 * The passes and the list operations are function tables, one static object each, that other code
 * fills in. Nodes are reached by slot number, checked against the node array before use.
 */
#include "ui/app/services/tree_services.h"

#include <algorithm>
#include <cmath>

#include "ui/app/window_tree.h"

namespace ulra {

namespace {

// Keyboard line step, and the overlap kept between pages.
constexpr double kLineStep = 40;

}  // namespace

PostLayoutPasses& post_layout_passes() {
  static PostLayoutPasses p;
  return p;
}

void run_post_layout() {
  PostLayoutPasses& p = post_layout_passes();
  // Pointers avoid copying the functions, and each is tested only at its turn, so a pass can still
  // set or clear a later one.
  for (const std::function<void()>* pass :
       {&p.scroll_bars, &p.sideways, &p.watch_layout_reads, &p.lint, &p.access_descriptions,
        &p.readback_left_out, &p.selection_update, &p.blended_overlays, &p.lint_second,
        &p.watch_paint_reads, &p.words_watch, &p.readback_value, &p.sideways_second,
        &p.reuse_checks})
    if (*pass) (*pass)();
}

// A tree due at 120 and a window due at 100 give 100; a tree at 80 and a window at -1 give 80.
// With neither due the answer stays negative.
double next_due(double tree_due, double window_due) {
  if (window_due >= 0 && (tree_due < 0 || tree_due >= window_due)) return window_due;
  return tree_due;
}

// Counts the siblings before the node. A bad slot, a root or a lost parent gives 0, the same as a
// first child.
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

// The node's own position comes first: the third child of the root's second child gives {2, 1}.
// The root adds nothing, having no parent.
std::vector<int32_t> path_values(const WindowTree& w, int32_t slot) {
  std::vector<int32_t> out;
  // The guard ends the walk should parent links ever form a ring.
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

// True only when the key scrolled the list. scroll_by and jump are called untested, so whoever
// sets exists must set them too.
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
      // A page is the viewport less one line step: 600 high scrolls by 560.
      o.scroll_by(list, -(viewport - kLineStep));
      break;
    case 16:
      o.scroll_by(list, viewport - kLineStep);
      break;
    default:
      return false;
  }
  if (o.wheel_motion) o.wheel_motion(list);
  return true;
}

// Goes from the weighted mean of the entries (fraction 0) to the target (fraction 1). With x 0 at
// weight 1 and x 100 at weight 3 the mean is 75; a target of 200 at fraction 0.5 gives 137.5.
std::optional<std::array<double, 4>> blend_rect(
    const std::vector<BlendEntry>& blend, int32_t target, double fraction,
    const std::function<std::optional<std::array<double, 4>>(int32_t)>& rect_of) {
  std::optional<std::array<double, 4>> t = rect_of(target);
  if (!t) return std::nullopt;
  double sum = 0;
  std::array<double, 4> acc{0, 0, 0, 0};
  for (const BlendEntry& e : blend) {
    std::optional<std::array<double, 4>> r = rect_of(e.slot);
    // A missing rectangle adds neither weight nor place, so the others still average correctly.
    if (!r) continue;
    sum += e.weight;
    for (size_t i = 0; i < 4; ++i) acc[i] += e.weight * (*r)[i];
  }
  std::array<double, 4> base = *t;
  // With no usable weight the base stays the target, which avoids dividing by nearly zero.
  if (std::fabs(sum) >= 1e-9)
    for (size_t i = 0; i < 4; ++i) base[i] = acc[i] / sum;
  std::array<double, 4> out;
  for (size_t i = 0; i < 4; ++i) out[i] = base[i] + ((*t)[i] - base[i]) * fraction;
  // A fraction outside 0 to 1 can push a size below zero; x and y may be negative.
  out[2] = std::max(out[2], 0.0);
  out[3] = std::max(out[3], 0.0);
  return out;
}

void pointer_left(WindowTree& w, const std::function<void()>& refresh_selection_target) {
  if (w.pressing) return;
  w.pointer_x = w.pointer_y = -1;
  w.hovered_id = 0;
  w.hover_chain.clear();
  // Runs last, so that it sees the cleared pointer place and hover chain.
  if (refresh_selection_target) refresh_selection_target();
}

int32_t touch_platform_kind(int32_t platform_kind) {
  return platform_kind == 1 || platform_kind == 2 ? platform_kind : 0;
}

}  // namespace ulra
