// Node geometry between frames: window origins and boxes, the bounds that input and clipping
// ancestors allow, moved-by offsets and the vertical offset through scroll contents.
#include <algorithm>

#include "view/beside.h"
#include "view/tree.h"
#include "view/tree_hooks.h"

namespace ulra {

namespace {

// Answers where nodes stand and what limits them by walking parent links. Origins and scroll
// offsets are sums over the ancestors, while input and clip bounds start from a default box that
// each limiting ancestor's rectangle narrows: one at x 10 with scale 2 and width 100 holds the
// right edge to 210 at most. The window queries may bring layout up to date first, for which
// lay_out_pending_now runs a frame early and keeps the work already queued for later.
void cut(BoundsBox& b, const PlacedBox& r, double w, double h) {
  b.left = std::max(b.left, r.x);
  b.top = std::max(b.top, r.y);
  b.right = std::min(b.right, r.x + r.scale * w);
  b.bottom = std::min(b.bottom, r.y + r.scale * h);
}

}  // namespace

Point Tree::moved_by_offset(const Node& n) const {
  if (!n.cold_read().moved_by) return Point{};
  return untracked([&] { return n.cold_read().moved_by(); });
}

// Unlike moved_by_offset, this tells a node without a closure (no value) from one whose closure
// returns a zero offset.
std::optional<Point> Tree::moved_by_at(NodeId id, double time) const {
  (void)time;  // a moved-by closure reads the clock itself
  if (!is_live(id)) return std::nullopt;
  const Node& n = node(id.slot);
  if (!n.cold_read().moved_by) return std::nullopt;
  return untracked([&] { return n.cold_read().moved_by(); });
}

// Fractions are of the node's laid-out size, so layout has to be current: a fraction of 0.5 on a
// width of 200 plus an offset of 10 gives 110 before the hook and moved-by shares.
Point Tree::own_offset(const Node& n) const {
  Point m = moved_by_offset(n);
  return Point{
      n.paint.offset_fraction_x * n.layout.width + n.paint.offset_x + n.hook_point.x + m.x,
      n.paint.offset_fraction_y * n.layout.height + n.paint.offset_y + n.hook_point.y + m.y};
}

void Tree::lay_out_pending_now() {
  // Stops a query made during layout or catch-up from starting another frame inside the running
  // one.
  if (cleared || catch_up_running || laying_out || width <= 0) return;
  if (!full_layout && placing_list.empty()) return;
  double T = now();
  reset_frame_marks();
  std::vector<ListedRun> bindings, deferred_runs;
  std::vector<std::function<void()>> after;
  // The queues are emptied into locals so that this early frame does not run work queued before
  // it; they are refilled below, behind anything the frame itself queued.
  bindings.swap(pending_bindings);
  deferred_runs.swap(deferred);
  after.swap(after_frame);
  {
    SetFor<double> at(event_time, T);
    frame_wanted = true;
    frame(T);
  }
  pending_bindings.insert(pending_bindings.end(), bindings.begin(), bindings.end());
  deferred.insert(deferred.end(), deferred_runs.begin(), deferred_runs.end());
  for (auto& f : after) after_frame.push_back(std::move(f));
  if (!pending_bindings.empty() || !deferred.empty()) frame_wanted = true;
}

Rect View::window_origin() const {
  if (tree != nullptr && node_from_handle(*this) != nullptr && tree->catch_up_layout > 0)
    batch([&] { tree->lay_out_pending_now(); });
  // Looked up again because the layout above may have removed the node.
  Node* n = node_from_handle(*this);
  if (n == nullptr) return Rect{};
  const Tree& t = *tree;
  double x = 0, y = 0;
  for (int32_t s = slot; s >= 0; s = t.node(s).parent) {
    const Node& a = t.node(s);
    // A transparent ancestor adds neither its placed position nor its moved-by offset.
    if (a.transparent) continue;
    x += a.placed_x;
    y += a.placed_y;
    if (a.cold_read().moved_by) {
      // An offset already stored on the node is preferred; the closure is called only when there
      // is none.
      Point m = a.moved_offset ? *a.moved_offset : t.moved_by_offset(a);
      x += m.x;
      y += m.y;
    }
  }
  return Rect{x, y, n->placed_width, n->placed_height};
}

Rect View::window_box() const {
  if (node_from_handle(*this) == nullptr) return Rect{};
  tree->lay_out_now();
  Node* n = node_from_handle(*this);
  if (n == nullptr) return Rect{};
  // A popup, or a node inside one, stands where its anchor puts it, not at its parent's
  // origin where the layout leaves it.
  std::vector<int32_t> visited;
  const Point at = origin_with_besides(*tree, slot, visited);
  return Rect{at.x, at.y, beside_query_width(*tree, slot), n->layout.height};
}

BoundsBox Tree::input_bounds(NodeId id) const {
  BoundsBox b;
  if (!is_live(id)) return b;
  // A node with this flag is not limited by its ancestors at all. An ancestor with it still
  // applies its own cut in the loop, and then ends the walk.
  if (node(id.slot).shared_handover) return b;
  for (int32_t s = node(id.slot).parent; s >= 0; s = node(s).parent) {
    const Node& a = node(s);
    if (a.bounds_input) cut(b, rect_of(s, false), a.layout.width, a.layout.height);
    if (a.shared_handover) break;
  }
  return b;
}

BoundsBox Tree::clip_bounds(NodeId id) const {
  BoundsBox b;
  if (id.slot < 0 || id.slot >= size()) return b;
  // Starts at the parent, so a node's own clipping does not narrow its own bounds. Unlike
  // input_bounds, the walk goes on to the root.
  for (int32_t s = node(id.slot).parent; s >= 0; s = node(s).parent) {
    const Node& a = node(s);
    if (a.paint.clips) cut(b, rect_of(s, true), a.layout.width, a.layout.height);
  }
  return b;
}

double Tree::offset_to_scroll_parent(int32_t slot) const {
  double y = 0;
  for (int32_t s = slot; s >= 0; s = node(s).parent) {
    const Node& n = node(s);
    if (!n.transparent) y += n.layout.y;
    // Scroll contents also add their painted shift: a row at 40 in contents at 0 shifted by -25
    // adds up to 15. The walk does not stop there but goes on to the root.
    if (n.parent >= 0 && node(n.parent).scroll_content == s)
      y += n.paint.offset_y + moved_by_offset(n).y;
  }
  return y;
}

void Tree::snap_to_pixels_at(int32_t slot) {
  // Drops stale slots along with this one before it is added again, so the slot is listed once.
  // The slot itself must be valid, as it is used unchecked below.
  std::erase_if(snapped_nodes, [&](int32_t s) {
    return s == slot || s < 0 || s >= size() || !node(s).alive || !node(s).pixel_snapped;
  });
  snapped_nodes.push_back(slot);
  Node& n = node(slot);
  n.pixel_snapped = true;
  n.layout.style.snap_scale = snap_scale;
  mark_layout(slot);
}

std::function<void()> Tree::scroll_path_of(NodeId id) const {
  // Returned wherever there is nothing to follow, so callers can run the result without testing it
  // for empty.
  static const std::function<void()> nothing = [] {};
  // A row that names its place in a list keeps its place in the vertical box around it
  // while its handler changes what lies above it.
  if (!is_live(id)) return nothing;
  const Node& n = node(id.slot);
  if (n.cold_read().says == nullptr || n.cold_read().says->position == -1) return nothing;
  std::function<void()> follow = press_anchor(const_cast<Tree&>(*this), id);
  return follow ? follow : nothing;
}

}  // namespace ulra
