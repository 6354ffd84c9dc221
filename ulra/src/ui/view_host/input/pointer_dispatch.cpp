/*
 * Decides for each pointer event whether the view tree consumes it (true) or the window tree is to
 * have it (false). A press chooses a capture from what lies under the point; later events follow
 * that capture instead of a new hit test, until the release or cancel clears it. Beside it, a tap
 * record keeps the press point, route and recent samples, so that take_over_drag can hand a press
 * that became a drag to another node and replay it there. This state lives in the global
 * pointer_dispatch, which the host cursor is also chosen from, and hooks replace or extend the
 * default steps.
 */
#include "ui/view_host/input/pointer_dispatch.h"

#include <algorithm>
#include <cmath>

#include "hostapi/plain_facades.h"
#include "signals/graph.h"
#include "ui/app/frame_marks.h"
#include "ui/app/pointer_kind.h"
#include "ui/input/back_swipe.h"
#include "ui/input/input_window.h"
#include "ui/input/pointer_events.h"
#include "ui/view_host/input/event_runs.h"
#include "ui/view_host/input/hit_regions.h"
#include "ui/view_host/input/old_view_hits.h"
#include "ui/view_host/old_views.h"
#include "ui/view_host/window_host.h"

namespace ulra {

PointerDispatch pointer_dispatch;
std::optional<NodeId> finger_hold;
int32_t window_tree_cursor = 0;
// The last value given to the host. It starts at 0, so nothing is sent until a different cursor is
// wanted.
int32_t cursor_sent = 0;
bool pointer_over_words = false;
PointerOwner pointer_owner;
std::function<int32_t(Tree&, NodeId)> node_cursor;

PointerDispatchHooks& pointer_dispatch_hooks() {
  static PointerDispatchHooks hooks;
  return hooks;
}

namespace {

// Tests a square, edges included: with a slop of 8, a point 8 away on both axes still counts as
// near.
bool within(double x, double y, double px, double py, double slop) {
  return std::fabs(x - px) <= slop && std::fabs(y - py) <= slop;
}

// Points into the live capture, so the result dangles once the capture is assigned or reset;
// callers copy out what they need after that.
template <class C>
C* held() {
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

// The default reading of the view tree's hit: nodes that draw themselves take raw events, an
// old view's host node hands the point to the window tree.
std::pair<int32_t, std::optional<NodeId>> hit_case_of(Tree& tree, double x, double y) {
  // Without this hook the answer is never hit_case::field: the default reading below knows only
  // nothing, raw, old_view and node.
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  if (h.hit_case) return h.hit_case(tree, x, y);
  // Untracked, so that a running reactive computation does not come to depend on what the hit test
  // reads.
  ReactiveNode* prev = begin_untracked();
  PointHit hit = tree.hit_test(x, y, false);
  end_untracked(prev);
  const HitTarget& t = hit.target;
  if (t.kind == HitTarget::None) return {hit_case::nothing, std::nullopt};
  if (t.kind == HitTarget::SelfDrawn) return {hit_case::raw, t.id};
  if (old_view_of(t.id)) return {hit_case::old_view, t.id};
  return {hit_case::node, t.id};
}

bool take_over(Tree& tree, double x, double y, double t) {
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  return h.take_over_drag ? h.take_over_drag(tree, x, y, t) : take_over_drag(tree, x, y, t);
}

bool node_event(Tree& tree, NodeId node, int32_t phase, double x, double y, double t,
                int32_t pointer, const std::vector<std::array<double, 3>>& samples = {}) {
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  if (h.node_pointer_event)
    return h.node_pointer_event(tree, node, phase, x, y, t, pointer, samples);
  return tree.pointer_event_at(node, phase, x, y, t, pointer, samples);
}

// Runs a hook if it is set and drops its result; an unset hook is simply skipped.
template <class F, class... A>
void call(const F& f, A&&... a) {
  if (f) f(std::forward<A>(a)...);
}

// The capture is asked first. Only with none does the move count as hover, where d says that the
// window tree claims the point.
bool dispatch_move(Tree& tree, double x, double y, double t, bool d) {
  PointerDispatch& D = pointer_dispatch;
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  if (FieldPress* f = held<FieldPress>()) {
    // A move the field declines is offered as a drag, but it is consumed either way.
    if (!(h.field_press_move && h.field_press_move(f->node, x, y, t))) take_over(tree, x, y, t);
    return true;
  }
  if (NodeCapture* c = held<NodeCapture>()) {
    // Copied out, because both the take-over and the event can replace the capture that c points
    // into.
    NodeId node = c->node;
    bool lets = h.lets_drag_take_over && h.lets_drag_take_over(tree, node);
    if (!(lets && take_over(tree, x, y, t))) {
      // A node that refuses the event loses the capture, but ViewPress keeps the pointer with the
      // view tree, so the rest of the gesture does not reach the window tree.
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
    // The input kind is noted before returning false, so it is in place when the window tree
    // handles the event.
    note_input_kind(o->view);
    return false;
  }
  if (d) {
    note_input_kind(-1);
    return false;
  }
  auto [kind, node] = hit_case_of(tree, x, y);
  if (kind == hit_case::old_view) {
    note_input_kind(full_window_old_view || !node ? -1 : window_entry_of(*node));
    return false;
  }
  if (kind == hit_case::nothing && full_window_old_view) {
    note_input_kind(-1);
    return false;
  }
  return true;
}

bool dispatch_end(Tree& tree, int32_t kind, double x, double y, double t, double slop, bool& tap) {
  PointerDispatch& D = pointer_dispatch;
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  if (!D.capture) {
    note_input_kind(-1);
    return false;
  }
  // Copied and cleared first: the calls below already find no capture, and one they set is not
  // wiped.
  PointerCapture c = *D.capture;
  D.capture.reset();
  if (FieldPress* f = std::get_if<FieldPress>(&c)) {
    if (tree.release_press(f->node)) {
      // The field is activated only if the release still hits that same field; a press that slid
      // off it is no tap.
      auto [hit, node] = hit_case_of(tree, x, y);
      if (hit == hit_case::field && node == f->node) tap = tree.activate_at(f->node, t);
    }
    // The last argument is true for a real release and false for a cancel.
    call(h.field_press_end, f->node, x, y, kind == 2);
    frame();
    return true;
  }
  if (WindowOwned* o = std::get_if<WindowOwned>(&c)) {
    note_input_kind(o->view);
    return false;
  }
  if (NodeCapture* n = std::get_if<NodeCapture>(&c)) {
    // This first answer is dropped, so that only what is read after the event counts as the tap.
    call(h.take_press_result, tree);
    node_event(tree, n->node, kind, x, y, t, D.capture_pointer_ids[0]);
    tap = h.take_press_result && h.take_press_result(tree);
    frame();
    return true;
  }
  // The view tree took the press with no node capturing it: a release near it is a tap.
  if (kind == 2)
    tap = D.press_origin && within(x, y, D.press_origin->first, D.press_origin->second, slop);
  D.press_origin.reset();
  return true;
}

// The ids hold the primary contact, the second one (-1 for none) and the next free id. From {0,
// -1, 1} a second press gives {0, 1, 2}; if the first contact then lifts, {1, -1, 2} remains.
bool dispatch_second(Tree& tree, int32_t kind, double x, double y, double t) {
  PointerDispatch& D = pointer_dispatch;
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  std::array<int32_t, 3>& ids = D.capture_pointer_ids;
  if (FieldPress* f = held<FieldPress>()) {
    if (kind == 8 || kind == 4 || kind == 5 || kind == 6) {
      // A second contact ends the field press without a release; the swap to ViewPress comes after
      // the hook because f points into the capture.
      call(h.field_press_end, f->node, x, y, false);
      D.capture = ViewPress{};
      NodeId none;
      tree.run_event(t, [&] { tree.set_press_target(none); });
    }
    return true;
  }
  if (NodeCapture* c = held<NodeCapture>()) {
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
  // Second contacts are swallowed here, as no node is following the press.
  if (held<ViewPress>()) return true;
  note_input_kind(-1);
  return false;
}

bool dispatch_press(Tree& tree, double x, double y, int32_t button, double t, bool d) {
  PointerDispatch& D = pointer_dispatch;
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  auto [kind, node] = hit_case_of(tree, x, y);
  if (!d && button != 2) {
    TapRecord r;
    r.x = x;
    r.y = y;
    // The filter accepts every node, so drag_claimant later chooses from the full route.
    r.route = tree.route_pointer(x, y, std::nullopt, [](NodeId) { return true; });
    r.samples.push_back({t, x, y});
    D.tap_record = std::move(r);
  } else {
    // Dropping the old record keeps an earlier press from being taken over as a drag.
    D.tap_record.reset();
  }
  if (d) {
    // The window tree's claim wins over whatever the view tree hit, and the later events of the
    // press stay with it.
    D.capture = WindowOwned{-1, std::nullopt};
    note_input_kind(-1);
    return false;
  }
  const bool primary = button == 0;
  if (primary) {
    call(h.start_long_press, tree, x, y, t);
    call(h.start_hold, tree, x, y, t);
  }
  if (button == 2 && h.secondary_press && h.secondary_press(tree, x, y, t)) {
    D.capture = ViewPress{};
    frame();
    return true;
  }
  switch (kind) {
    case hit_case::field: {
      if (!primary) {
        // Other buttons on a field are consumed without starting a press on it; raw nodes do the
        // same below.
        D.capture = ViewPress{};
        return true;
      }
      D.capture = FieldPress{*node};
      tree.run_event(t, [&] { tree.set_press_target(*node); });
      // When the hook answers false the tap record survives, so a later move can still become
      // another node's drag. Otherwise the record goes, and take_over_drag then refuses.
      if (h.field_press_start && !h.field_press_start(*node, x, y, t)) return true;
      D.tap_record.reset();
      return true;
    }
    case hit_case::raw:
      if (!primary) {
        D.capture = ViewPress{};
        return true;
      }
      D.capture = NodeCapture{*node};
      // The pressing contact is 0, there is no second one yet, and the next contact gets 1.
      D.capture_pointer_ids = {0, -1, 1};
      node_event(tree, *node, 0, x, y, t, 0);
      frame();
      return true;
    case hit_case::old_view: {
      int32_t v = full_window_old_view || !node ? -1 : window_entry_of(*node);
      D.capture = WindowOwned{v, node};
      note_input_kind(v);
      return false;
    }
    case hit_case::node:
      D.capture = ViewPress{};
      if (!primary) {
        D.press_origin.reset();
      } else if (h.is_drag_area && h.is_drag_area(tree, *node)) {
        // No press origin is stored, so releasing after a window drag is not a tap.
        call(h.begin_window_drag);
      } else {
        D.press_origin = std::make_pair(x, y);
      }
      return true;
    default:
      // A press on empty space is still consumed, and its release near the origin still counts as
      // a tap.
      D.capture = ViewPress{};
      if (primary) {
        D.press_origin = std::make_pair(x, y);
      } else {
        D.press_origin.reset();
      }
      return true;
  }
}

}  // namespace

// Kinds: 0 press, 1 move, 2 release, 3 cancel, 4 to 6 the second contact's press, move and
// release, 8 the first contact lifting while a second is down. Other kinds are left to the window
// tree.
bool view_pointer_event(Tree& tree, int32_t kind, double x, double y, int32_t button, bool settle) {
  PointerDispatch& D = pointer_dispatch;
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  WindowTree& w = window_tree();
  const double t = tree_now_ms();
  const double slop = press_slop();
  if (settle) tree.settle(t);
  // A captured move needs no hit test, so refreshing the old views' hit regions is skipped.
  if (kind == 1 && held<NodeCapture>()) {
    call(h.hold_move, tree, x, y);
  } else {
    // Must precede the hit_target_at calls below, which read the window tree's regions.
    move_old_view_hits(w, &tree);
    if (kind != 0) {
      if (kind == 2 || kind == 3) call(h.note_pointer_up, tree, t);
      if (kind == 1) call(h.hold_move, tree, x, y);
      if (kind >= 2) call(h.cancel_hold, tree);
    } else {
      ReactiveNode* prev = begin_untracked();
      // A modal layer above the point's own layer counts as the pressed one.
      D.press_layer = std::max(tree.layer_at(x, y), tree.top_modal_layer());
      end_untracked(prev);
      call(h.note_press, tree, t, x, y);
    }
  }
  if (D.press_origin && kind == 1) {
    // Once the pointer has left the slop the origin is gone, so coming back before the release
    // does not make a tap.
    if (!within(x, y, D.press_origin->first, D.press_origin->second, slop)) D.press_origin.reset();
  } else if (kind == 0 || kind >= 4) {
    D.press_origin.reset();
  }
  bool consumed = false, tap = false;
  if (kind == 0) {
    consumed = dispatch_press(tree, x, y, button, t, hit_target_at(w, x, y, true));
  } else if (kind == 1) {
    const TapRecord* r = D.tap_record ? &*D.tap_record : nullptr;
    // Moving past the slop, or having no tap record, ends the wait for a long press.
    if (!(r != nullptr && within(x, y, r->x, r->y, slop))) call(h.cancel_long_press);
    bool d = !D.capture && hit_target_at(w, x, y, false);
    if (D.tap_record && !D.tap_record->route.empty()) {
      std::vector<PointerSample>& s = D.tap_record->samples;
      s.push_back({t, x, y});
      // The oldest sample goes first, possibly the press itself; its point remains in the record's
      // x and y.
      if (s.size() > tap_samples_kept) s.erase(s.begin());
    }
    consumed = dispatch_move(tree, x, y, t, d);
  } else {
    call(h.cancel_long_press);
    // A second contact (4) also drops the record: from then on the press cannot turn into a drag
    // for another node.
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
  if (tap) call(h.note_tap, tree, t);
  return consumed;
}

bool route_view_pointer(int32_t kind, double x, double y, int32_t button, bool settle) {
  Tree* tree = current_view_tree.get();
  if (tree == nullptr) return false;
  return view_pointer_event(*tree, kind, x, y, button, settle);
}

// ViewPress counts as held too, though no node receives its events.
bool view_holds_pointer() {
  return pointer_dispatch.capture &&
         !std::holds_alternative<WindowOwned>(*pointer_dispatch.capture);
}

bool take_over_drag(Tree& tree, double x, double y, double time) {
  PointerDispatch& D = pointer_dispatch;
  const PointerDispatchHooks& h = pointer_dispatch_hooks();
  if (!D.tap_record || !h.drag_claimant) return false;
  std::optional<NodeId> n =
      h.drag_claimant(tree, D.tap_record->route, x - D.tap_record->x, y - D.tap_record->y);
  if (!n) return false;
  // Moved out before any handler runs, so a nested call finds no record and the press is taken
  // over once.
  TapRecord r = std::move(*D.tap_record);
  D.tap_record.reset();
  if (D.capture) {
    // The previous holder is told that its press is over: a field without a release, the window
    // tree and a node by a cancel. A ViewPress has nobody to tell.
    if (FieldPress* f = std::get_if<FieldPress>(&*D.capture)) {
      call(h.field_press_end, f->node, x, y, false);
    } else if (WindowOwned* o = std::get_if<WindowOwned>(&*D.capture)) {
      note_input_kind(o->view);
      tree_pointer_event(pointer_kind::cancel, x, y, 0, 0, time);
    } else if (NodeCapture* m = std::get_if<NodeCapture>(&*D.capture)) {
      node_event(tree, m->node, 3, x, y, time, D.capture_pointer_ids[0]);
    }
  }
  D.capture = NodeCapture{*n};
  D.capture_pointer_ids = {0, -1, 1};
  // The current move comes as its own event: a last sample equal to it is not sent twice.
  std::vector<PointerSample> kept = r.samples;
  if (kept.size() > 1 && kept.back().time == time && kept.back().x == x && kept.back().y == y)
    kept.pop_back();
  std::vector<std::array<double, 3>> samples;
  for (const PointerSample& s : kept) samples.push_back({s.time, s.x, s.y});
  // Replays the press at its original point with the samples as history, then the current
  // position. A press at (10, 10) now at (10, 30) offered the claimant an offset of (0, 20), and
  // arrives as a press at the first point and a move to the second.
  node_event(tree, *n, 0, r.x, r.y, time, 0, samples);
  node_event(tree, *n, 1, x, y, time, 0);
  frame();
  return true;
}

void offer_drag_take_over(double x, double y) {
  PointerDispatch& D = pointer_dispatch;
  Tree* tree = current_view_tree.get();
  if (!D.capture || !std::holds_alternative<WindowOwned>(*D.capture) || tree == nullptr) return;
  const InputWindow& in = input();
  bool gesture = in.dragging || in.drag_scrolling || in.bar_drag != 0 || in.handle_kind != 0;
  bool selecting = hook_or(in.hooks.selection_dragging, false);
  if (!gesture && in.back_swipe <= 0 && !selecting) {
    log_frame_event(
        nullptr, [&] { take_over_drag(*tree, x, y, tree_now_ms()); }, "pointer", false);
  } else {
    // A window gesture is already under way, so this press can no longer be taken over.
    D.tap_record.reset();
  }
}

void cancel_pointer_where(double time, const std::function<bool(std::optional<NodeId>)>& drop_node,
                          const std::function<bool(std::optional<NodeId>)>& drop_swipe) {
  InputWindow& in = input();
  PointerDispatch& D = pointer_dispatch;
  // Dropping the hold alone does not count as a cancel and requests no frame.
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
      // Read before the capture is replaced, since o points into it. ViewPress then swallows what
      // is left of the gesture.
      int32_t entry = o->view;
      D.capture = ViewPress{};
      WindowTree& w = window_tree();
      pointer_cancel(w.pointer_x, w.pointer_y, time);
      // The untracked read bumps the counter without making the caller depend on it.
      hand().pointer_epoch.set(hand().pointer_epoch.untracked() + 1);
      in.input_seen = true;
      note_input_kind(entry);
      cancelled = true;
    }
  }
  if (!cancelled) return;
  if (!building_frame) frame();
}

// Tags 0 to 9 pass through; anything else becomes 10, so -1 and 12 both give 10.
int32_t cursor_of_tag(int32_t tag) { return tag >= 0 && tag <= 9 ? tag : 10; }

// A capture decides over hover, so the cursor holds during a drag. ViewPress decides nothing and
// falls through to the pointer's owner.
void update_host_cursor() {
  Tree* tree = current_view_tree.get();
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
    // Text shows cursor 2 only where the node itself asked for none.
    if (value == 0 && !pointer_owner.window_tree && pointer_over_words) value = 2;
  }
  if (value == cursor_sent) return;
  cursor_sent = value;
  host_set_cursor(value);
}

void note_pointer_position(int32_t kind, double x, double y) {
  // Only a mouse keeps a position between events. Kinds outside 0 to 3, apart from 7, leave the
  // stored one unchanged.
  if (kind == 7 || !pointer_is_mouse()) {
    pointer_position.reset();
  } else if (kind >= 0 && kind <= 3) {
    pointer_position = std::make_pair(x, y);
  }
}

}  // namespace ulra
