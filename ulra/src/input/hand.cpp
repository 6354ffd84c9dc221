/*
 * Follows a press in two ways and publishes input state to signals. A node with a move state gets
 * press, move and release calls that measure a drag along its axis, while a node with a drag
 * handler has that handler held in the window's grab until release. The publishing functions copy
 * the window's state into the Hand inside a batch, so related values change together.
 */
#include "input/hand.h"

#include "window/frame_marks.h"

#include <algorithm>
#include <cmath>

#include "signals/graph.h"
#include "window/frame_marks.h"

namespace ulra {

namespace {
MoveState* state_of(int32_t node) {
  auto it = input().move_states.find(node);
  return it == input().move_states.end() ? nullptr : &it->second;
}
}  // namespace

// Starts from a blank state and carries over just the axis and the touch delay, so the totals and
// the flung and tapped marks of the last gesture are gone. Returns false for a node without a move
// state.
bool move_state_press(int32_t node, double x, double y) {
  MoveState* m = state_of(node);
  if (m == nullptr) return false;
  int32_t axis = m->axis;
  bool delay = m->touch_delay;
  *m = MoveState{};
  m->axis = axis;
  m->touch_delay = delay;
  m->pressed = true;
  m->delayed = delay && !pointer_is_mouse();
  m->start_x = m->last_x = x;
  m->start_y = m->last_y = y;
  return true;
}

bool move_state_move(int32_t node, double x, double y) {
  MoveState* m = state_of(node);
  if (m == nullptr || !m->pressed) return false;
  // The move that passes the slop starts the drag but adds nothing to the totals, which count from
  // that point. With a slop of 8 on axis 2 and a start at x 100, moves to 110 and then 115 give a
  // total_x of 5.
  if (!m->dragging) {
    double slop = press_slop(), dx = x - m->start_x, dy = y - m->start_y;
    if (m->axis == 1) {
      m->dragging = std::fabs(dy) > slop;
    } else if (m->axis == 2) {
      m->dragging = std::fabs(dx) > slop;
    } else if (m->axis >= 3) {
      m->dragging = std::hypot(dx, dy) > slop;
    }
  } else {
    m->total_x += x - m->last_x;
    m->total_y += y - m->last_y;
  }
  m->last_x = x;
  m->last_y = y;
  return m->dragging;
}

void move_state_release(int32_t node, double x, double y, double vx, double vy, bool claimed) {
  MoveState* m = state_of(node);
  if (m == nullptr) return;
  // A press already let go by release_move_state or the touch check yields neither a fling nor a
  // tap.
  if (m->pressed) {
    m->last_x = x;
    m->last_y = y;
    m->pressed = false;
    if (m->dragging) {
      m->release_vx = vx;
      m->release_vy = vy;
      m->flung = true;
    } else {
      m->tapped = !claimed;
    }
  }
  m->dragging = false;
}

void release_move_state(int32_t node) {
  MoveState* m = state_of(node);
  if (m == nullptr || !m->pressed) return;
  m->pressed = m->dragging = m->flung = m->tapped = false;
}

void move_state_touch_check(int32_t node, double x, double y) {
  MoveState* m = state_of(node);
  if (m == nullptr || !m->pressed || !m->delayed || m->dragging) return;
  if (std::hypot(x - m->start_x, y - m->start_y) > 10) m->pressed = m->flung = false;
}

FrameWatchReads& frame_watch_reads() {
  static FrameWatchReads reads;
  return reads;
}

void note_read_label(std::string text) {
  FrameWatchReads& r = frame_watch_reads();
  ++r.count;
  r.latest = std::move(text);
}

void drag_begin(int32_t node, double x, double y) {
  InputWindow& in = input();
  auto it = in.drag_handlers.find(node);
  if (it == in.drag_handlers.end()) {
    // A grab left from an earlier node is dropped, so moves of this press can't reach that node's
    // handler.
    in.grab.reset();
    return;
  }
  // The handler is copied, so the grab keeps working if the table entry is replaced during the
  // drag.
  in.grab = it->second;
  DragHookEvent e{DragHookEvent::start, x, y, std::nullopt};
  if (node != 0) {
    e.rect = hook_or(in.hooks.drawn_rect, std::optional<std::array<double, 4>>{}, node);
    if (frame_watch_reads().collecting)
      note_read_label("where the last frame drew a target, read at " +
                      place_of(__FILE__, __LINE__, 0));
  }
  (*in.grab)(e);
}

void pointer_grab_move(double x, double y) {
  if (input().grab) (*input().grab)(DragHookEvent{DragHookEvent::move, x, y, std::nullopt});
}

void release_pointer_grab(double x, double y, bool cancelled) {
  // The handler is taken out before it is called, so one that begins a new drag from its end or
  // cancel event keeps the new grab. A moved-from optional still counts as holding a value, which
  // is why the reset follows.
  std::optional<DragHandler> g = std::move(input().grab);
  input().grab.reset();
  if (!g) return;
  (*g)(cancelled ? DragHookEvent{DragHookEvent::cancel, x, y, std::nullopt}
                 : DragHookEvent{DragHookEvent::end, x, y, std::nullopt});
}

namespace {
// The writes below compare first: an unchanged set is neither copied nor written, so a frame
// where nothing moved allocates nothing and tells no reader.
bool ids_are(const Hand::Ids& now, int32_t id) {
  return id == 0 ? now.empty() : now.size() == 1 && now[0] == id;
}
void set_ids(const Signal<Hand::Ids>& s, const Hand::Ids& want) {
  if (s.untracked() != want) s.set(want);
}
void set_id(const Signal<Hand::Ids>& s, int32_t id) {
  if (!ids_are(s.untracked(), id)) s.set(id != 0 ? Hand::Ids{id} : Hand::Ids{});
}
// An unchanged set is recognised without building anything, whatever its size.
void set_keys(KeyedSet& set, const Hand::Ids& want) {
  if (want.size() == set.keys().size() &&
      std::all_of(want.begin(), want.end(), [&](int32_t id) { return set.contains(id); }))
    return;
  set.set_keys(want);
}
void set_key(KeyedSet& set, int32_t id) {
  // One list is reused for all calls; it is created with new and not deleted, so no destructor
  // runs on it at exit.
  static Hand::Ids& one = *new Hand::Ids;
  one.clear();
  if (id != 0) one.push_back(id);
  set_keys(set, one);
}
template <class T>
void set_value(const Signal<T>& s, const T& want) {
  if (!(s.untracked() == want)) s.set(want);
}
}  // namespace

std::pair<double, double> press_gesture_start() {
  const InputWindow& in = input();
  // The start times match when the gesture record belongs to the current press.
  const PressGesture& g = in.gesture;
  // A press since the gesture last stepped starts where it went down.
  if (g.held && g.start_ms == in.press_ms) return {g.start_x, g.start_y};
  return {in.press_x, in.press_y};
}

void publish_hover(const WindowTree& w, std::pair<double, double> gesture_start, int32_t held) {
  const InputWindow& in = input();
  Hand& h = hand();
  // Scratch lists kept between frames: building them again costs no allocation.
  static Hand::Ids& hovered = *new Hand::Ids;
  static Hand::Ids& layers = *new Hand::Ids;
  hovered.assign(w.hover_chain.begin(), w.hover_chain.end());
  // The hovered id is appended when the chain lacks it, so the hover sets include it without a
  // repeat.
  if (w.hovered_id != 0 && std::find(hovered.begin(), hovered.end(), w.hovered_id) == hovered.end())
    hovered.push_back(w.hovered_id);
  layers.clear();
  for (const LayerEntry& e : in.layer_entries) layers.push_back(e.id);
  const bool mouse = untracked([] { return pointer_is_mouse(); });
  batch([&] {
    set_ids(h.hovered, hovered);
    set_ids(h.hover_chain, hovered);
    set_keys(h.hover_keys, hovered);
    set_id(h.pressed_ids, in.pressed ? in.press_target : 0);
    set_ids(h.pressed_chain, w.press_chain);
    set_ids(h.clicked_ids, in.clicked);
    set_ids(h.double_clicked_ids, in.double_clicked);
    set_id(h.held_ids, held);
    set_id(h.focused_ids, w.focused_id);
    set_key(h.focus_keys, w.focused_id);
    // With no focus the id is 0, which set_id turns into an empty set whatever the ring setting.
    set_id(h.focus_visible_ids, w.focus_visible == 1 ? w.focused_id : 0);
    set_key(h.focus_visible_keys, w.focus_visible == 1 ? w.focused_id : 0);
    set_value(h.pointer, std::pair<double, double>{w.pointer_x, w.pointer_y});
    set_value(h.pointer_down, in.pressed);
    // Measured from the current position on each axis and not remembered: from a start at x 100,
    // 108 is no drag, 109 is, and coming back to 104 clears it.
    set_value(h.pointer_dragged, in.pressed && (std::fabs(w.pointer_x - gesture_start.first) > 8 ||
                                                std::fabs(w.pointer_y - gesture_start.second) > 8));
    set_value(h.pointing_mouse, mouse);
    set_ids(h.layer_ids, layers);
  });
}

// focus_node calls this within its batch, so readers learn of a focus change without waiting for
// the next publish_hover.
void publish_focus(const WindowTree& w) {
  Hand& h = hand();
  batch([&] {
    if (h.focused.untracked() != w.focused_id) h.focused.set(w.focused_id);
    h.focus_visible_ids.set(w.focused_id != 0 && w.focus_visible == 1 ? Hand::Ids{w.focused_id}
                                                                      : Hand::Ids{});
    set_key(h.focus_keys, w.focused_id);
    set_key(h.focus_visible_keys, w.focus_visible == 1 ? w.focused_id : 0);
  });
}

}  // namespace ulra
