/*
 * Routes each pointer event to the view tree or, by returning false, on to the window tree. A
 * press picks an owner and stores it as the capture in `pointer_dispatch`; later moves, releases
 * and second contacts branch on that capture, and a drag claimant can replace it mid-gesture. With
 * no capture, the same hit tests settle which side the pointer hovers, and both states feed the
 * one cursor value sent to the host. Much of the behaviour runs through hooks, whose empty slots
 * install_view_pointer_hooks fills.
 */
#include "window_input/pointer_dispatch.h"
#include "window_input/window_point.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "hostapi/plain_facades.h"
#include "input/back_swipe.h"
#include "input/finger_words.h"
#include "input/focus.h"
#include "input/hit_lists.h"
#include "input/hover_timing.h"
#include "input/input_window.h"
#include "input/pointer_events.h"
#include "input/selection.h"
#include "runtime/event_scope.h"
#include "signals/graph.h"
#include "style/current_theme.h"
#include "view/node_state.h"
#include "window/frame_marks.h"
#include "window/pointer_kind.h"
#include "window_host/old_view_hits.h"
#include "window_host/old_views.h"
#include "window_host/paint_pass.h"
#include "window_host/paint_pieces.h"
#include "window_host/press_overlay.h"
#include "window_host/window_host.h"
#include "window_input/focus_return.h"
#include "window_input/focus_ring.h"
#include "window_input/hit_regions.h"
#include "window_input/selection_boxes.h"
#include "window_input/touch_handles.h"

namespace ulra {

using namespace capture;

PointerDispatch pointer_dispatch;
PointerOverStamp pointer_over_stamp;
namespace {
// While this is false, route_view_pointer leaves the tree's structure hook alone.
bool installed_hooks = false;
}
std::optional<NodeId> finger_hold;
int32_t window_tree_cursor = 0;
// The value the host was last given; update_host_cursor sends nothing while its choice equals
// this.
int32_t cursor_sent = 0;
bool pointer_over_words = false;
PointerOwner pointer_owner;
std::function<int32_t(Tree&, NodeId)> node_cursor;

PointerDispatchHooks& pointer_dispatch_hooks() {
  static PointerDispatchHooks hooks;
  return hooks;
}

namespace {

// The area is a square and its edge counts: with slop 4 a move of (4, 4) is still within, a move
// of (5, 0) is not.
bool within(double x, double y, double px, double py, double slop) {
  return std::fabs(x - px) <= slop && std::fabs(y - py) <= slop;
}

template <class C>
C* held() {
  // The result points into the live capture and is null for another kind or none. Assigning
  // D.capture ends that object, so a node needed afterwards has to be copied out first.
  std::optional<PointerCapture>& c = pointer_dispatch.capture;
  return c ? std::get_if<C>(&*c) : nullptr;
}

void frame() {
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  if (h.request_frame) {
    h.request_frame();
  } else {
    input_request_frame();
  }
}

// The default reading of the view tree's hit: nodes with a drag handler take raw events, an
// old view's host node hands the point to the window tree.
std::pair<int32_t, std::optional<NodeId>> hit_case_of(Tree& tree, double x, double y) {
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  if (h.hit_case) return h.hit_case(tree, x, y);
  if (h.field_at) {
    // Fields are asked before the tree's own hit test, so a field wins over a node at the same
    // point.
    if (std::optional<NodeId> f = untracked([&] { return h.field_at(x, y); }))
      return {hit_case::field, *f};
  }
  ReactiveNode* prev = begin_untracked();
  PointHit hit = tree.hit_test(x, y, false);
  end_untracked(prev);
  const HitTarget& t = hit.target;
  if (t.kind == HitTarget::None) return {hit_case::nothing, std::nullopt};
  // Tested before the drag case, so a node hosting an old view goes to the window tree even when
  // its target is a drag.
  if (old_view_of(t.id)) return {hit_case::old_view, t.id};
  // Raw pointer events reach a node through its drag handler.
  const bool drags =
      tree.is_live(t.id) && static_cast<bool>(tree.node(t.id.slot).cold_read().drag_handler);
  // A self-drawn target without a drag handler falls through to the plain node case and is pressed
  // and tapped like other nodes.
  if (t.kind == HitTarget::Drag || (t.kind == HitTarget::SelfDrawn && drags))
    return {hit_case::raw, t.id};
  return {hit_case::node, t.id};
}

bool take_over(Tree& tree, double x, double y, double t) {
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  return h.take_over_drag ? h.take_over_drag(tree, x, y, t) : take_over_drag(tree, x, y, t);
}

// Sends one contact's event to a node: phase 0 begins it, 1 moves it, 2 lifts it, and 3 ends it
// without a lift. While a node is captured, a false answer to a move or a second contact's event
// makes the callers fall back to ViewPress.
bool node_event(Tree& tree, NodeId node, int32_t phase, double x, double y, double t,
                int32_t pointer, const std::vector<std::array<double, 3>>& samples = {}) {
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  if (h.node_pointer_event)
    return h.node_pointer_event(tree, node, phase, x, y, t, pointer, samples);
  return tree.pointer_event_at(node, phase, x, y, t, pointer, samples);
}

template <class F, class... A>
void call(const F& f, A&&... a) {
  // An unset hook is skipped and a result is dropped, so hooks whose answer matters are tested
  // where they are used.
  if (f) f(std::forward<A>(a)...);
}

// Returns true when the view tree keeps the move. The capture decides first; `d`, which says the
// window tree has a target at the point, is computed for a free pointer and so matters after the
// capture branches.
bool dispatch_move(Tree& tree, double x, double y, double t, bool d) {
  PointerDispatch& D = pointer_dispatch;
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  if (FieldPress* f = held<FieldPress>()) {
    // The field's own hook has first say; a drag claimant is tried when the hook is unset or
    // declines the move.
    if (!(h.field_press_move && h.field_press_move(f->node, x, y, t))) take_over(tree, x, y, t);
    return true;
  }
  if (NodeCapture* c = held<NodeCapture>()) {
    NodeId node = c->node;
    // Without the hook the captured node keeps its drag. A take-over that succeeds has already
    // ended this node's contact and sent the claimant the current move, so the move must not be
    // sent here again.
    bool lets = h.lets_drag_take_over && h.lets_drag_take_over(tree, node);
    if (!(lets && take_over(tree, x, y, t))) {
      // A node that refuses the move loses the capture, but ViewPress still holds the gesture in
      // the view tree until the release, so the window tree gets no moves of a press it was not
      // given.
      if (!node_event(tree, node, 1, x, y, t, D.capture_pointer_ids[0])) D.capture = ViewPress{};
      frame();
    }
    return true;
  }
  if (held<ViewPress>()) {
    take_over(tree, x, y, t);
    return true;
  }
  if (WindowOwned* o = held<WindowOwned>()) {
    note_input_kind(o->view);
    return false;
  }
  if (d) {
    // The window tree has the point, so the field hook is told that no field lies under the
    // pointer.
    call(h.field_under_pointer, std::nullopt);
    note_input_kind(-1);
    return false;
  }
  if (h.field_under_pointer) h.field_under_pointer(h.field_at ? h.field_at(x, y) : std::nullopt);
  auto [kind, node] = hit_case_of(tree, x, y);
  if (kind == hit_case::old_view) {
    // The entry belongs to the host node's view; -1 is passed when one old view fills the window
    // or no node is known.
    note_input_kind(full_window_old_view || !node ? -1 : window_entry_of(*node));
    return false;
  }
  // In a window filled by one old view, a point that hits nothing is still left to the window
  // tree.
  if (kind == hit_case::nothing && full_window_old_view) {
    note_input_kind(-1);
    return false;
  }
  return true;
}

bool dispatch_end(Tree& tree, int32_t kind, double x, double y, double t, double slop, bool& tap) {
  PointerDispatch& D = pointer_dispatch;
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  // No capture means the view tree holds no press, so the release is passed on.
  if (!D.capture) {
    note_input_kind(-1);
    return false;
  }
  // Copied and cleared before a hook or handler runs: they see the gesture as over, and a capture
  // they set is not wiped by this function.
  PointerCapture c = *D.capture;
  D.capture.reset();
  if (FieldPress* f = std::get_if<FieldPress>(&c)) {
    // The field is activated when the tree still held its press and the point still hits the same
    // field; ending on another target leaves `tap` false.
    if (tree.release_press(f->node)) {
      auto [hit, node] = hit_case_of(tree, x, y);
      if (hit == hit_case::field && node == f->node) tap = tree.activate_at(f->node, t);
    }
    call(h.field_press_end, f->node, x, y, kind == 2);
    frame();
    return true;
  }
  if (WindowOwned* o = std::get_if<WindowOwned>(&c)) {
    note_input_kind(o->view);
    return false;
  }
  if (NodeCapture* n = std::get_if<NodeCapture>(&c)) {
    call(h.take_press_result, tree);
    // The id is read from slot 0 rather than taken as 0, because a second contact may have become
    // the primary one during the gesture.
    node_event(tree, n->node, kind, x, y, t, D.capture_pointer_ids[0]);
    tap = h.take_press_result && h.take_press_result(tree);
    frame();
    return true;
  }
  // The view tree took the press with no node capturing it: a release near it is a tap,
  // and a tap that ends on the pressed node runs its press action.
  if (kind == 2)
    tap = D.press_origin && within(x, y, D.press_origin->first, D.press_origin->second, slop);
  std::optional<NodeId> pressed = D.press_node;
  D.press_origin.reset();
  D.press_node.reset();
  note_held_press(std::nullopt);
  if (tap && pressed) {
    // The tree may have changed since the press, so the action runs only if the point still hits
    // the pressed node as a plain node. `tap` stays true either way, and the selection handling
    // after a tap still follows.
    auto [hit, node] = hit_case_of(tree, x, y);
    if (hit == hit_case::node && node == *pressed) tree.press_node(*pressed, t);
  }
  return true;
}

// Handles a second contact during a capture: 4 lands it, 5 moves it, 6 lifts it, and 8 lifts the
// first while the second goes on. The ids are {primary, second or -1, next free}. From {0, -1, 1}
// a 4 gives {0, 1, 2}, an 8 then gives {1, -1, 2}, and another 4 gives {1, 2, 3}, so a lifted
// contact's id is not handed out again in the same capture.
bool dispatch_second(Tree& tree, int32_t kind, double x, double y, double t) {
  PointerDispatch& D = pointer_dispatch;
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  std::array<int32_t, 3>& ids = D.capture_pointer_ids;
  if (FieldPress* f = held<FieldPress>()) {
    // A second contact ends the field press without a release. ViewPress swallows the rest of the
    // gesture, and since view_pointer_event has already dropped press_origin, its last lift is no
    // tap.
    if (kind == 8 || kind == 4 || kind == 5 || kind == 6) {
      call(h.field_press_end, f->node, x, y, false);
      D.capture = ViewPress{};
      NodeId none;
      tree.run_event(t, [&] { tree.set_press_target(none); });
    }
    return true;
  }
  if (NodeCapture* c = held<NodeCapture>()) {
    // Copied out because the handler run by node_event may replace the capture that `c` points
    // into.
    NodeId node = c->node;
    bool taken = true;
    if (kind == 4) {
      ids[1] = ids[2]++;
      taken = node_event(tree, node, 0, x, y, t, ids[1]);
    } else if (kind == 5) {
      taken = node_event(tree, node, 1, x, y, t, ids[1]);
    } else if (kind == 6) {
      taken = node_event(tree, node, 2, x, y, t, ids[1]);
      ids[1] = -1;
    } else {
      // The first contact lifts: the second becomes the primary one.
      taken = node_event(tree, node, 2, x, y, t, ids[0]);
      ids[0] = ids[1];
      ids[1] = -1;
    }
    if (!taken) D.capture = ViewPress{};
    frame();
    return true;
  }
  // Swallowed without effect; a window-owned capture falls past this and passes the event on.
  if (held<ViewPress>()) return true;
  note_input_kind(-1);
  return false;
}

// The node that owns the pointer at a point inside an old view whose host node is h: the
// window tree's target there when it names a node, else h.
NodeId window_target_in(NodeId h, double x, double y) {
  const int32_t id = hover_target_at(x, y, 0, HoverSources{});
  std::optional<NodeId> n = id != 0 ? node_by_id(id) : std::nullopt;
  return n ? *n : h;
}

std::optional<NodeId> first_placed_island_node() {
  // The order of `old_views` decides; a view with no placement is passed over.
  for (const std::shared_ptr<OldView>& v : old_views) {
    for (const OldViewPlacement& p : old_view_placements)
      if (v && p.node == v->node) return v->node;
  }
  return std::nullopt;
}

bool selection_shown() { return !text_selection().picked.empty(); }

bool inside_selection(double x, double y) {
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  if (h.inside_text_selection) return h.inside_text_selection(x, y);
  if (!selection_shown()) return false;
  for (const SelectionWordsBox& b : selection_candidates()) {
    for (const Rect& q : picked_rects(b.key, b)) {
      // Takes a picked rectangle from the words' units to the window's: scale 2, origin_x 10 and
      // q.x 5 put the left edge at 20, and a width of 30 puts the right edge at 80, which is
      // itself outside.
      const double x0 = b.scale * q.x + b.origin_x, y0 = b.scale * q.y + b.origin_y;
      if (x >= x0 && x < x0 + b.scale * q.width && y >= y0 && y < y0 + b.scale * q.height)
        return true;
    }
  }
  return false;
}

// A selection made in the view tree is scoped to the layer it was made in.
bool in_scope(Tree& tree, double x, double y) {
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  if (h.in_selection_scope) return h.in_selection_scope(tree, x, y);
  const TextSelection& s = text_selection();
  // A selection whose owner is not in the view tree answers false, so callers treat the point as
  // outside its scope.
  return s.owner.view && untracked([&] { return tree.layer_at(x, y); }) == s.owner.number;
}

// Chooses the owner of a new gesture, and the order of the tests is the priority: a window-tree
// target, the handles, the picked words, the secondary press, then the kind of hit. Each false
// return follows a decision that stores a WindowOwned capture, so later moves go the same way as
// the press.
bool dispatch_press(Tree& tree, double x, double y, int32_t button, double t, bool d) {
  PointerDispatch& D = pointer_dispatch;
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  auto [kind, node] = hit_case_of(tree, x, y);
  // Cleared up front because many branches below return without setting a pressed node.
  D.press_node.reset();
  note_held_press(std::nullopt);
  // The record is what lets a drag claim this press later, so a secondary press or one on a
  // window-tree target gets none.
  if (!d && button != 2) {
    TapRecord r;
    r.x = x;
    r.y = y;
    // Over an old view the route starts at the node the window tree finds there.
    std::optional<NodeId> forced;
    if (kind == hit_case::old_view && node) {
      NodeId w = window_target_in(*node, x, y);
      // The route is forced to start there only if the point really falls on that node; otherwise
      // the tree finds its own start.
      if (press_hits_node(tree, w, x, y)) forced = w;
    }
    r.route =
        tree.route_pointer(x, y, forced, [&](NodeId n) { return press_hits_node(tree, n, x, y); });
    // The press itself is the first sample, so a claimant can be handed the path from its
    // beginning.
    r.samples.push_back({t, x, y});
    D.tap_record = std::move(r);
  } else {
    D.tap_record.reset();
  }
  if (d) {
    apply_pointer_decision({PointerDecision::to_window_tree}, x, y, t);
    return false;
  }
  const bool primary = button == 0;
  if (primary) {
    if (h.field_handle_press && h.field_handle_press(x, y, t)) return true;
    // A selection handle drawn over the nodes drags its end: the press is the window's, and
    // no node below starts a selection or a long press there.
    if (point_on_handle(x, y)) {
      apply_pointer_decision({PointerDecision::to_window_tree}, x, y, t);
      return false;
    }
    // Handed over before the branches below, some of which clear the selection.
    if (inside_selection(x, y)) {
      apply_pointer_decision({PointerDecision::to_window_tree}, x, y, t);
      return false;
    }
    // A press outside the selection's layer during a selection drag. With words picked it becomes
    // a bare ViewPress with no pressed node, and the tap at its release clears the selection
    // without running a node's action. With nothing picked the selection is cleared here and the
    // press goes on as usual.
    if (hook_or(input().hooks.selection_dragging, false) && !in_scope(tree, x, y)) {
      if (selection_shown()) {
        call(h.start_long_press, tree, x, y, t);
        D.capture = ViewPress{};
        D.press_origin = std::make_pair(x, y);
        return true;
      }
      clear_text_selection();
    }
    call(h.start_long_press, tree, x, y, t);
    call(h.start_hold, tree, x, y, t);
  }
  // A hook that declines lets the press fall through to the switch, where a non-primary button is
  // mostly just swallowed.
  if (button == 2 && h.secondary_press && h.secondary_press(tree, x, y, t)) {
    D.capture = ViewPress{};
    frame();
    return true;
  }
  switch (kind) {
    case hit_case::field: {
      if (!primary) {
        D.capture = ViewPress{};
        return true;
      }
      // Runs before the field's own press hooks, so a focus they set is not undone by it.
      blur_on_press();
      D.capture = FieldPress{*node};
      tree.run_event(t, [&] { tree.set_press_target(*node); });
      const bool thumb =
          pointer_is_mouse() && h.field_thumb_press && h.field_thumb_press(*node, x, y, t);
      if (!thumb) {
        // A refusal returns before the tap record is dropped, so a drag claimant can still take
        // this press over. Once the field accepts, or its thumb takes the press, the record goes
        // and no claim is possible.
        if (h.field_press_start && !h.field_press_start(*node, x, y, t)) return true;
        if (pointer_is_mouse() && text_selection().anchor.key.kind != WordsKey::none)
          clear_text_selection();
      }
      D.tap_record.reset();
      return true;
    }
    case hit_case::raw:
      if (!primary) {
        D.capture = ViewPress{};
        return true;
      }
      blur_on_press();
      // The capture comes first, so a handler run by the node's event already sees the pointer as
      // held. The contact id 0 sent next matches the first id this call stores.
      apply_pointer_decision({PointerDecision::to_node, *node}, x, y, t);
      node_event(tree, *node, 0, x, y, t, 0);
      return true;
    case hit_case::old_view: {
      std::optional<NodeId> o;
      if (node) o = window_target_in(*node, x, y);
      // With no node to name the view, or with one old view filling the window, the entry is -1.
      int32_t v = full_window_old_view || !o ? -1 : window_entry_of(*o);
      apply_pointer_decision({PointerDecision::to_window_tree, o, v}, x, y, t);
      return false;
    }
    case hit_case::node:
      D.capture = ViewPress{};
      if (!primary) {
        D.press_origin.reset();
      } else if (h.is_drag_area && h.is_drag_area(tree, *node)) {
        // Neither origin nor pressed node is set here, so the release after a window drag is no
        // tap.
        call(h.begin_window_drag);
      } else {
        D.press_origin = std::make_pair(x, y);
        // Kept beside the origin: the origin decides whether the release is a tap, this node
        // decides whose action it runs.
        D.press_node = *node;
        note_held_press(*node);
      }
      return true;
    default:
      if (primary && pointer_is_mouse() && h.words_at && h.words_at(x, y)) {
        apply_pointer_decision({PointerDecision::to_window_tree}, x, y, t);
        return false;
      }
      if (full_window_old_view) {
        // The window is one old view: an empty press there is the window tree's.
        std::optional<NodeId> island = first_placed_island_node();
        // The island's node has to be in the current tree; if it is not, the press is treated as
        // one on empty space.
        if (island && node_in_current_tree(island)) {
          apply_pointer_decision({PointerDecision::to_window_tree, island}, x, y, t);
          return false;
        }
      }
      if (primary) blur_on_press();
      D.capture = ViewPress{};
      if (primary) {
        // An origin without a pressed node: the release can count as a tap and clear a selection,
        // but it presses nothing.
        D.press_origin = std::make_pair(x, y);
      } else {
        D.press_origin.reset();
      }
      return true;
  }
}

}  // namespace

// Runs one event in a fixed order: settle, press bookkeeping, dispatch by kind, then the effects
// of a tap. Kind 0 is a press, 1 a move, 2 a release, 3 a cancel, and 4, 5, 6 and 8 concern a
// second contact. A false result leaves the event to the window tree.
bool view_pointer_event(Tree& tree, int32_t kind, double x, double y, int32_t button, bool settle) {
  PointerDispatch& D = pointer_dispatch;
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  WindowTree& w = window_tree();
  const double t = tree_now_ms();
  const double slop = press_slop();
  if (settle) tree.settle(t);
  // A move held by a node goes straight to that node without a hit test, so the pass over the old
  // views' hits is skipped.
  if (kind == 1 && held<NodeCapture>()) {
    call(h.hold_move, tree, x, y);
  } else {
    move_old_view_hits(w, &tree);
    if (kind != 0) {
      if (kind == 2 || kind == 3) call(h.note_pointer_up, tree, t);
      if (kind == 1) call(h.hold_move, tree, x, y);
      if (kind >= 2) call(h.cancel_hold, tree);
    } else {
      ReactiveNode* prev = begin_untracked();
      // A modal layer above the point counts as the pressed one: layer 1 under the pointer with
      // the top modal at 3 gives 3. The reads are untracked, so they create no dependency.
      D.press_layer = std::max(tree.layer_at(x, y), tree.top_modal_layer());
      end_untracked(prev);
      call(h.note_press, tree, t, x, y);
    }
  }
  if (D.press_origin && kind == 1) {
    // Dropped for good once a move leaves the slop, so a press that wanders off and comes back to
    // its start is no longer a tap.
    if (!within(x, y, D.press_origin->first, D.press_origin->second, slop)) D.press_origin.reset();
  } else if (kind == 0 || kind >= 4) {
    D.press_origin.reset();
  }
  bool consumed = false, tap = false;
  if (kind == 0) {
    consumed = dispatch_press(tree, x, y, button, t, hit_target_at(w, x, y, true));
  } else if (kind == 1) {
    const TapRecord* r = D.tap_record ? &*D.tap_record : nullptr;
    // Leaving the slop ends the long press. So does a move with no tap record, for example after a
    // drag has taken the press over.
    if (!(r != nullptr && within(x, y, r->x, r->y, slop))) call(h.cancel_long_press);
    // With a capture the owner is already known, so the window tree is not asked.
    bool d = !D.capture && hit_target_at(w, x, y, false);
    // An empty route can have no claimant, so its samples are not collected. Otherwise the newest
    // ones are kept and the oldest is erased past the limit.
    if (D.tap_record && !D.tap_record->route.empty()) {
      std::vector<PointerSample>& s = D.tap_record->samples;
      s.push_back({t, x, y});
      if (s.size() > tap_samples_kept) s.erase(s.begin());
    }
    consumed = dispatch_move(tree, x, y, t, d);
  } else {
    call(h.cancel_long_press);
    // A landing second contact (4) drops the record too, so a later move of that gesture cannot be
    // claimed as a one-finger drag.
    if (kind == 2 || kind == 3 || kind == 4) D.tap_record.reset();
    if (kind == 2 || kind == 3) {
      consumed = dispatch_end(tree, kind, x, y, t, slop, tap);
    } else if ((kind >= 4 && kind <= 6) || kind == 8) {
      if (D.capture) {
        consumed = dispatch_second(tree, kind, x, y, t);
      } else {
        note_input_kind(-1);
      }
    } else {
      note_input_kind(-1);
    }
  }
  if (tap) {
    call(h.note_tap, tree, t);
    // A tap outside the selection's layer clears the selection outright; within it, the window
    // tree's press target at the point is what tap_clears_selection goes by.
    if (selection_shown() && !in_scope(tree, x, y)) {
      clear_text_selection();
    } else {
      const WindowTree& wt = window_tree();
      tap_clears_selection(press_target_at(wt, wt.hit_ids, wt.hit_rects, x, y));
    }
  }
  if (consumed) note_pointer_change(tree);
  return consumed;
}

namespace {
bool previous_move_coalesced = false;
}

// Skips the settle for a move that comes right after a coalesced one. Three moves flagged true,
// true, false give settle true, false, false, and a fourth settles again. A kind other than 1 or 5
// settles every time and resets the mark.
bool settle_before_pointer(int32_t kind, bool coalesced) {
  const bool move = kind == 1 || kind == 5;
  const bool settle = !(move && previous_move_coalesced);
  previous_move_coalesced = move && coalesced;
  return settle;
}

bool route_view_pointer(int32_t kind, double x, double y, int32_t button, bool settle) {
  Tree* tree = current_view_tree.get();
  // Without a view tree the window tree takes the event.
  if (tree == nullptr) return false;
  // Pointer states exist only after an event came through here, so the tree's fix-up hook
  // is put on at the first one (a new tree replaces the old at its own first).
  static std::weak_ptr<Tree> fixed_up;
  // A weak pointer does not keep an old tree alive, and a new tree made at the same address is not
  // mistaken for it.
  if (installed_hooks && fixed_up.lock() != current_view_tree) {
    fixed_up = current_view_tree;
    tree->set_after_structure_hook(after_structure_fixups);
  }
  if (settle) return view_pointer_event(*tree, kind, x, y, button, true);
  // The flag covers the whole unsettled event and is put back to its earlier value, so a nested
  // call does not clear it for the outer one.
  const bool was = tree->in_pointer_event;
  tree->in_pointer_event = true;
  const bool consumed = view_pointer_event(*tree, kind, x, y, button, false);
  tree->in_pointer_event = was;
  return consumed;
}

void blur_on_press() {
  WindowTree& w = window_tree();
  const int32_t id = focus_id_live();
  // A focused id that is neither a record in the window's map nor a device is let go. Otherwise
  // the window's own focused id is passed again, along with the `focus_returned` state.
  if (id != 0 && w.id_map.count(id) == 0 && !is_device(id)) {
    focus_node(0, 0, false);
  } else {
    focus_node(w.focused_id, 0, input().focus_returned);
  }
}

bool view_holds_pointer() {
  // A WindowOwned capture is a capture as well, but the pointer is then the window tree's.
  return pointer_dispatch.capture &&
         !std::holds_alternative<WindowOwned>(*pointer_dispatch.capture);
}

// Lets a node on the press route turn the running gesture into its own drag. It is asked with the
// whole travel since the press: from (100, 50) to (112, 50) that is (12, 0). On a claim the old
// owner hears its end first, then the claimant gets a press at the original point with the earlier
// samples, then the current move. False means nothing was changed.
bool take_over_drag(Tree& tree, double x, double y, double time) {
  PointerDispatch& D = pointer_dispatch;
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  if (!D.tap_record || !h.drag_claimant) return false;
  std::optional<NodeId> n =
      h.drag_claimant(tree, D.tap_record->route, x - D.tap_record->x, y - D.tap_record->y);
  if (!n) return false;
  // Taken and cleared before the old owner is told, so a call made from inside its handlers finds
  // no record and the press is claimed once.
  TapRecord r = std::move(*D.tap_record);
  D.tap_record.reset();
  // The press became the claimant's drag: the node pressed first no longer reads pressed.
  D.press_node.reset();
  note_held_press(std::nullopt);
  // Each owner hears the end in its own form: the field gets an end that is no release, the window
  // tree a cancel, the node phase 3. A ViewPress has nobody to tell.
  if (D.capture) {
    if (FieldPress* f = std::get_if<FieldPress>(&*D.capture)) {
      call(h.field_press_end, f->node, x, y, false);
    } else if (WindowOwned* o = std::get_if<WindowOwned>(&*D.capture)) {
      note_input_kind(o->view);
      tree_pointer_event(pointer_kind::cancel, x, y, 0, 0, time);
    } else if (NodeCapture* m = std::get_if<NodeCapture>(&*D.capture)) {
      node_event(tree, m->node, 3, x, y, time, D.capture_pointer_ids[0]);
    }
  }
  // Replaces the old capture and resets the contact ids, which is why both events below carry id
  // 0.
  apply_pointer_decision({PointerDecision::to_node, *n}, x, y, time);
  // The current move comes as its own event: a last sample equal to it is not sent twice.
  std::vector<PointerSample> kept = r.samples;
  // Needs more than one sample, so the path handed to the claimant is not emptied by this.
  if (kept.size() > 1 && kept.back().time == time && kept.back().x == x && kept.back().y == y)
    kept.pop_back();
  std::vector<std::array<double, 3>> samples;
  for (const PointerSample& s : kept) samples.push_back({s.time, s.x, s.y});
  node_event(tree, *n, 0, r.x, r.y, time, 0, samples);
  node_event(tree, *n, 1, x, y, time, 0);
  return true;
}

void offer_drag_take_over(double x, double y) {
  PointerDispatch& D = pointer_dispatch;
  Tree* tree = current_view_tree.get();
  // Meant for a press the window tree owns; the view tree's own captures try the take-over inside
  // dispatch_move.
  if (!D.capture || !std::holds_alternative<WindowOwned>(*D.capture) || tree == nullptr) return;
  const InputWindow& in = input();
  bool gesture = in.dragging || in.drag_scrolling || in.bar_drag != 0 || in.handle_kind != 0;
  bool selecting = hook_or(in.hooks.selection_dragging, false);
  // A gesture the window tree already runs, a back swipe or a selection drag keeps the pointer:
  // dropping the record stops later moves from offering this press again.
  if (!gesture && in.back_swipe <= 0 && !selecting) {
    log_frame_event(
        nullptr, [&] { take_over_drag(*tree, x, y, tree_now_ms()); }, "pointer", false);
  } else {
    D.tap_record.reset();
  }
}

// Ends the pointer states whose nodes the two tests reject: the finger hold, the back swipe and a
// press owned by the window tree. The tests may be handed an empty node and have to answer for it.
// A swipe whose state is 2 is left to run.
void cancel_pointer_where(double time, const std::function<bool(std::optional<NodeId>)>& drop_node,
                          const std::function<bool(std::optional<NodeId>)>& drop_swipe) {
  InputWindow& in = input();
  PointerDispatch& D = pointer_dispatch;
  if (finger_hold && drop_node(finger_hold)) finger_hold.reset();
  bool cancelled = false;
  if (in.back_target && in.back_swipe != 2 && drop_swipe(in.back_target->node)) {
    BackTarget b = std::move(*in.back_target);
    in.back_target.reset();  // cleared before the call: the handler hears the cancel once
    in.back_swallow = true;
    if (b.handler) b.handler(3, 0, b.width, time, -1);
    cancelled = true;
  }
  if (D.capture) {
    if (WindowOwned* o = std::get_if<WindowOwned>(&*D.capture); o && drop_node(o->node)) {
      // Copied before the next line overwrites the capture that `o` points into.
      int32_t entry = o->view;
      // Set before the cancel is sent, so handlers see the window tree's press as gone. Further
      // moves of the gesture are then swallowed by the view tree until the release.
      D.capture = ViewPress{};
      WindowTree& w = window_tree();
      pointer_cancel(w.pointer_x, w.pointer_y, time);
      // Read untracked so that bumping the count does not make the caller depend on it.
      hand().pointer_epoch.set(hand().pointer_epoch.untracked() + 1);
      in.input_seen = true;
      note_input_kind(entry);
      cancelled = true;
    }
  }
  // Dropping the finger hold alone does not count as a cancel and asks for no frame.
  if (!cancelled) return;
  if (!building_frame) frame();
}

// Chooses one cursor from the capture first and the hover owner second. A ViewPress settles
// nothing and falls through to the hover owner.
void update_host_cursor() {
  Tree* tree = current_view_tree.get();
  // Dereferences the tree, which holds because the null case is decided first and does not reach
  // this.
  auto of_node = [&](NodeId n) { return node_cursor ? node_cursor(*tree, n) : 0; };
  int32_t value = 0;
  bool decided = false;
  if (tree == nullptr) {
    value = window_tree_cursor;
    decided = true;
  } else if (const std::optional<PointerCapture>& c = pointer_dispatch.capture) {
    if (std::holds_alternative<WindowOwned>(*c)) {
      value = window_tree_cursor;
      decided = true;
    } else if (const FieldPress* f = std::get_if<FieldPress>(&*c)) {
      value = of_node(f->node);
      decided = true;
    } else if (const NodeCapture* n = std::get_if<NodeCapture>(&*c)) {
      value = of_node(n->node);
      decided = true;
    }
  }
  if (!decided) {
    if (pointer_owner.window_tree) {
      value = window_tree_cursor;
    } else if (pointer_owner.node) {
      value = of_node(*pointer_owner.node);
    }
    // The words cursor is a last resort: it applies when the owning node asked for nothing and the
    // window tree does not own the pointer.
    if (value == 0 && !pointer_owner.window_tree && pointer_over_words) value = 2;
  }
  if (value == cursor_sent) return;
  cursor_sent = value;
  host_set_cursor(value);
}

void hand_window_tree_cursor(int32_t cursor) {
  // Stored even while a view node owns the pointer, so the value is ready when ownership passes to
  // the window tree.
  window_tree_cursor = cursor;
  update_host_cursor();
}

bool press_hits_node(Tree& tree, NodeId node, double x, double y) {
  if (!tree.is_live(node)) return false;
  // A window's tree asks the window's last frame; a tree of no window keeps its bounds.
  if (tree.point_hits_hook) return tree.point_hits_hook(node, x, y);
  BoundsBox b = tree.input_bounds(node);
  // The right and bottom edges are outside, so two boxes sharing an edge do not both hit there.
  return x >= b.left && x < b.right && y >= b.top && y < b.bottom;
}

void run_pointer_move_handlers(Tree& tree, NodeId receiver, NodeId hit) {
  // A move over a node is a move over each node that holds it: the pointer-move handlers of
  // the receiver (else the node hit, else the root) and of its ancestors run, innermost first.
  NodeId from = tree.is_live(receiver) ? receiver : hit;
  // Falls back to slot 0 for a dead hit; an empty tree gives -1, and the loop below does not run.
  int32_t slot = tree.is_live(from) ? from.slot : (tree.size() > 0 ? 0 : -1);
  // Handlers are copied out before the first one runs, since a handler may change the tree being
  // walked.
  std::vector<std::function<void()>> handlers;
  for (int32_t s = slot; s >= 0; s = tree.node(s).parent)
    if (tree.node(s).alive && tree.node(s).cold_read().pointer_move_handler)
      handlers.push_back(tree.node(s).cold_read().pointer_move_handler);
  for (const std::function<void()>& f : handlers) untracked(f);
}

// Works out again which side the pointer is over and updates hover, owner and cursor. A target of
// 1 means the window tree has a hit there, 0 leaves the point to the view tree, and -1 asks for
// the test to be made here.
void refresh_pointer_over(Tree& tree, int32_t target) {
  WindowTree& w = window_tree();
  if (pointer_position) move_old_view_hits(w, &tree);
  if (target == -1)
    target =
        pointer_position && window_hit_target_at(pointer_position->first, pointer_position->second)
            ? 1
            : 0;
  // Stamped before the hover work below, so a structure change made by a handler there still
  // differs from the stamp and is seen by recheck_pointer_over.
  pointer_over_stamp = {static_cast<int32_t>(tree.structure_counter_a), target,
                        window_tree_version->untracked()};
  if (pointer_position && target == 0) {
    const double x = pointer_position->first, y = pointer_position->second;
    Tree* t = &tree;
    tree.move_pointer(x, y, [t, x, y](bool moved) {
      // Tested inside the step because the tree may run it later, when an earlier hit could be out
      // of date.
      PointHit hit = untracked([&] { return t->hit_test(x, y, false); });
      refresh_pointer_owner(*t, x, y, hit);
      if (moved) run_pointer_move_handlers(*t, t->hover_receiver(hit.target), hit.target.id);
    });
    // The tree keeps the step for its next hit test when nothing moved; the owner and the
    // cursor are wanted now.
    if (std::function<void()> step = std::move(tree.pending_pointer_step)) {
      // A moved-from function has an unspecified state, so the slot is emptied explicitly, and
      // before the step runs, so that a step queued by it is not lost.
      tree.pending_pointer_step = nullptr;
      step();
    }
    return;
  }
  if (pointer_position) {
    tree.fire_pending_hook();
    tree.hover_at(pointer_position->first, pointer_position->second);
  } else {
    tree.move_pointer(-1, -1, nullptr);
  }
  // While the window tree has the pointer, or there is none, no view node may stay hovered.
  tree.set_hover_target(NodeId{});
  if (pointer_position) {
    set_pointer_owner(owner_route::window_tree, std::nullopt, pointer_position->first,
                      pointer_position->second);
  } else {
    // A pointer that left: the window tree's own leave forgets its position.
    pointer_owner = PointerOwner{true, std::nullopt};
  }
  update_host_cursor();
}

// Keeps the owner and the window tree's pointer position in step: the position is set exactly when
// this gives the window tree the pointer, so its records do not hover beneath a view node. Where
// one old view fills the window, a route other than node, held or nobody goes to the window tree
// as well.
void set_pointer_owner(int32_t route, std::optional<NodeId> node, double x, double y) {
  WindowTree& w = window_tree();
  if (route == owner_route::node || route == owner_route::held) {
    w.set_pointer_position(std::nullopt);
    pointer_owner = PointerOwner{false, node};
  } else if (route == owner_route::window_tree ||
             (route != owner_route::nobody && full_window_old_view)) {
    w.set_pointer_position(std::make_pair(x, y));
    pointer_owner = PointerOwner{true, std::nullopt};
  } else {
    w.set_pointer_position(std::nullopt);
    pointer_owner = PointerOwner{};
  }
}

void refresh_pointer_owner(Tree& tree, double x, double y, const PointHit& point) {
  tree.set_hover_target(tree.hover_receiver(point.target));
  // A live captured node keeps the pointer even when the point has left it; once that node is
  // dead, the hit decides.
  if (const NodeCapture* c = held<NodeCapture>(); c && tree.is_live(c->node)) {
    set_pointer_owner(owner_route::held, c->node, x, y);
  } else if (point.target.kind != HitTarget::None && tree.is_live(point.target.id)) {
    set_pointer_owner(owner_route::node, point.target.id, x, y);
  } else {
    set_pointer_owner(owner_route::nobody, std::nullopt, x, y);
  }
  update_host_cursor();
}

// Turns a decision into the capture that later events follow. A decision for a node that names
// none matches neither branch and leaves the capture as it was.
void apply_pointer_decision(const PointerDecision& decision, double x, double y, double time,
                            std::optional<std::pair<double, double>> press_point) {
  PointerDispatch& D = pointer_dispatch;
  if (decision.kind == PointerDecision::to_node && decision.node) {
    D.capture = NodeCapture{*decision.node};
    // Primary contact 0, no second contact, and 1 as the next id to hand out.
    D.capture_pointer_ids = {0, -1, 1};
    frame();
  } else if (decision.kind == PointerDecision::to_window_tree) {
    D.capture = WindowOwned{decision.view, decision.node};
    note_input_kind(decision.view);
    // Handed over mid-gesture: the window tree hears the press where it began and then
    // catches up with the pointer. Otherwise the router hands it this very press.
    if (press_point) {
      tree_pointer_event(pointer_kind::press, press_point->first, press_point->second, 0, 0, time);
      // The press carries the time given by the caller, while this catch-up move is stamped with
      // the current time.
      tree_pointer_event(pointer_kind::move, x, y, 0, 0, tree_now_ms());
    }
  }
}

void refresh_pointer_over_now() {
  Tree* tree = current_view_tree.get();
  if (tree == nullptr) return;
  // Settled first, so the hit tests below work on the finished layout.
  tree->settle(tree_now_ms());
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  // Asked only for a free mouse pointer, so a held press or a finger does not bring up the words
  // cursor.
  pointer_over_words = pointer_position && !pointer_dispatch.capture && pointer_is_mouse() &&
                       h.selectable_words_at &&
                       h.selectable_words_at(pointer_position->first, pointer_position->second);
  refresh_pointer_over(*tree, -1);
}

void recheck_pointer_over(Tree& tree, double time) {
  if (!pointer_is_mouse() || !pointer_position) return;
  // An unchanged structure counter means the last answer still stands, so the hit test is spared.
  if (static_cast<int32_t>(tree.structure_counter_a) == pointer_over_stamp.structure) return;
  // A time before the tree's clock is refused, which keeps the settle below from running the clock
  // backwards.
  if (time < tree.clock_value) return;
  tree.settle(time);
  tree.run_event(time, [&] { refresh_pointer_over(tree, -1); });
}

// Drops what refers to nodes that are gone. Pointer states are cancelled first, then the focus
// request, fields and focus are seen to, so those steps do not meet a gesture on a dead node.
void after_structure_fixups() {
  Tree* tree = current_view_tree.get();
  const double t = tree_now_ms();
  // Without a tree each named node counts as gone; an empty one is not rejected, so a window-owned
  // press that names no node survives.
  auto gone_or_inert = [tree](std::optional<NodeId> n) {
    return n && (tree == nullptr || !tree->live_and_settled(*n));
  };
  auto unusable = [](std::optional<NodeId> n) { return n && !usable_in_current_tree(n); };
  cancel_pointer_where(t, gone_or_inert, unusable);
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  call(h.apply_focus_request);
  call(h.fields_fixup);
  if (tree != nullptr) park_focus(*tree);
  update_back_enabled();
}

// The node's own cursor wins; failing that, 1 marks a node that has a press handler and can be
// used, and 0 means no wish. Ancestors are not consulted.
int32_t tree_cursor_of(Tree& tree, NodeId n) {
  if (!tree.is_live(n)) return 0;
  const Node& node = tree.node(n.slot);
  if (node.cold_read().cursor) return cursor_ordinal(*node.cold_read().cursor);
  return node.cold_read().press_handler && tree.can_use(n) ? 1 : 0;
}

void install_view_pointer_hooks() {
  PointerDispatchHooks& h = pointer_dispatch_hooks();
  // Only empty slots are filled, so hooks set earlier are kept and a second install changes none
  // of them.
  auto fill = [](auto& slot, auto value) {
    if (!slot) slot = std::move(value);
  };
  fill(h.hold_move, [](Tree& t, double x, double y) { hold_move(t, x, y); });
  fill(h.cancel_hold, [](Tree& t) { hold_cancel(t); });
  fill(h.start_hold, [](Tree& t, double x, double y, double time) { hold_begin(t, x, y, time); });
  // A finger held on words picks the word 400 ms after its press.
  fill(h.start_long_press,
       [](Tree&, double x, double y, double time) { start_long_press(x, y, time); });
  fill(h.cancel_long_press, [] { cancel_long_press(); });
  fill(h.note_tap, [](Tree& t, double time) { t.note_tap(time); });
  fill(h.drag_claimant,
       [](Tree& t, const std::vector<RouteEntry>& route, double dx,
          double dy) -> std::optional<NodeId> {
         // Route order is the priority: the first usable node that accepts the travel gets the
         // drag.
         for (const RouteEntry& e : route) {
           if (!t.is_live(e.id) || t.is_blocked(e.id.slot)) continue;
           const Node& n = t.node(e.id.slot);
           // The route remembers a version from the press, so an accept handler whose version has
           // changed since cannot claim this press.
           if (!n.cold_read().drag_accepts || n.cold_read().drag_accepts_version != e.version)
             continue;
           // Copied before the call, so a handler that changes its own node does not destroy
           // itself while running.
           std::function<bool(double, double)> accepts = n.cold_read().drag_accepts;
           if (untracked([&] { return accepts(dx, dy); })) return e.id;
         }
         return std::nullopt;
       });
  fill(h.lets_drag_take_over, [](Tree& t, NodeId n) {
    // A dead node answers false here, so the take-over is not tried while it is still the capture.
    return t.is_live(n) && !t.node(n.slot).cold_read().drag_keeps_pointer;
  });
  fill(h.is_drag_area,
       [](Tree& t, NodeId n) { return t.is_live(n) && t.node(n.slot).moves_window; });
  fill(h.begin_window_drag, [] { host_begin_window_drag(); });
  fill_field_pointer_hooks(h);
  fill(h.secondary_press,
       [](Tree& t, double x, double y, double time) { return node_at_point(t, x, y, time); });
  // The window tree's cursor choice goes through the view tree's, so the host hears one.
  fill(input().hooks.hand_cursor, [](int32_t cursor) { hand_window_tree_cursor(cursor); });
  if (!node_cursor) node_cursor = tree_cursor_of;
  WindowHostHooks& wh = window_host_hooks();
  if (!wh.hit_target_at)
    wh.hit_target_at = [](double x, double y) { return window_hit_target_at(x, y) ? 1 : 0; };
  if (!wh.point_hits) wh.point_hits = window_point_hits;
  if (!wh.pointer_recheck) wh.pointer_recheck = recheck_pointer_over;
  // The paint records the view nodes' regions; each finished paint publishes its lists.
  PaintPassHooks& pp = paint_pass_hooks();
  if (!pp.record_hit_regions) pp.record_hit_regions = record_view_hit_regions;
  // The publish step is chained once on each set of window host hooks: its token lives in the
  // step, so hooks made anew have lost it and take the step again.
  static std::weak_ptr<int> publish_mark;
  if (publish_mark.expired()) {
    auto token = std::make_shared<int>(0);
    publish_mark = token;
    auto earlier = wh.after_paint;
    wh.after_paint = [earlier, token](WindowTree& w) {
      // Publishing comes first and the step that was there before runs last, so the earlier step
      // sees the lists and highlights of this paint.
      publish_hit_lists(w, {});
      // The picked range's boxes for the next paint; a change of the range asks for it.
      fill_selection_highlights(text_selection(),
                                untracked([] { return current_theme(); }).selected, 0);
      if (earlier) earlier(w);
    };
  }
  // From the next pointer event on, route_view_pointer also puts the structure fix-ups on the
  // current tree.
  installed_hooks = true;
}

}  // namespace ulra
