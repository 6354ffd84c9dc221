/*
 * Turns pointer events into changes of the shared state behind input() and window_tree(), with the
 * effects left to optional hooks. A press picks the target and the drag candidates, a move settles
 * who owns the drag and feeds it, and a release turns what is left into a click, a fling or a
 * field tap. Takers such as a handle, a scroll or a back swipe clear press_target, which stops the
 * click at release. Second contacts, leave events and the secondary button branch off before that
 * path.
 */
#include "input/pointer_events.h"

#include <algorithm>
#include <cmath>

#include "hostapi/host.h"
#include "hostapi/host_text.h"
#include "input/back_swipe.h"
#include "input/finger_words.h"
#include "input/focus.h"
#include "input/hand.h"
#include "input/hit_lists.h"
#include "input/input_window.h"
#include "input/layers.h"
#include "input/window_keys.h"
#include "json/json.h"
#include "made/made_parts.h"
#include "window/pointer_kind.h"

namespace ulra {

namespace {

std::optional<bool> scroll_log_on;

bool scroll_log_wanted() {
  if (!scroll_log_on)
    scroll_log_on = host_call([](Host& h) { return h.env(u"ULRA_SCROLL_LOG"); }) == u"1";
  return *scroll_log_on;
}

}  // namespace

std::string touch_log_line(int32_t kind, double time, double x, double y, double clock) {
  std::string out = "TOUCH ";
  write_json_number(out, kind);
  for (double v : {time, x, y, clock}) {
    out += ' ';
    write_json_number(out, v);
  }
  return out;
}

void scroll_log_reset() { scroll_log_on.reset(); }

void host_set_back_enabled(bool on) {
  std::optional<bool>& told = input().back_enabled_told;
  // An empty optional equals neither true nor false, so the first call always reaches the host.
  if (told == on) return;
  told = on;
  host_call([on](Host& h) {
    h.set_back_enabled(on);
    return 0;
  });
}

namespace {

bool mouse_like() { return pointer_is_mouse(); }

int32_t drawn_flags_of(const WindowTree& w, int32_t id) {
  for (size_t i = w.hit_ids.size(); i-- > 0;)
    if (w.hit_ids[i] == id) return i < w.hit_flags.size() ? w.hit_flags[i] : 0;
  return 0;
}

// The far edges are outside: an area at x 0 with width 20 holds 19.9 but not 20.
bool in_back_area(double x, double y) {
  const auto& a = input().hooks.back_swipe_area;
  return a && (*a)[0] <= x && x < (*a)[0] + (*a)[2] && (*a)[1] <= y && y < (*a)[1] + (*a)[3];
}

void second_contact(int32_t kind, double x, double y) {
  InputWindow& in = input();
  // Runs before in.second is overwritten below, because the scroll step is the distance from the
  // second contact's previous point: going from y 200 to 180 passes 20.
  if (kind == pointer_kind::second_move && in.second.active && in.pressed && in.dragging &&
      in.drag_scrolling && in.drag_owner != 0) {
    if (in.hooks.scroll_list) in.hooks.scroll_list(in.drag_owner, -(y - in.second.y));
    input_request_frame();
  }
  if (kind == pointer_kind::first_up && in.second.active) {
    // The second contact takes over the press. Shifting the press point by the gap between the
    // contacts keeps the travel so far: press 100, last 130 and second 300 give a press point of
    // 270 and still 30 of travel.
    in.press_x += in.second.x - in.last_x;
    in.press_y += in.second.y - in.last_y;
    in.last_x = in.second.x;
    in.last_y = in.second.y;
    in.second = {x, y, false};
    // Samples from the lifted contact would turn the gap between the two into a false speed at
    // release.
    in.velocity_x.clear();
    in.velocity_y.clear();
    return;
  }
  in.second = {x, y, kind != pointer_kind::second_up && kind != pointer_kind::first_up};
  if (kind == pointer_kind::second_up || kind == pointer_kind::first_up) {
    in.velocity_x.clear();
    in.velocity_y.clear();
  }
}

void leave() {
  InputWindow& in = input();
  WindowTree& w = window_tree();
  if (!in.pressed) {
    w.pointer_x = w.pointer_y = -1;
    w.hover_chain.clear();
    w.hovered_id = 0;
    if (in.hooks.choose_cursor) in.hooks.choose_cursor();
  }
  // The bars ignore this while a press is down.
  if (in.hooks.bar_hover) in.hooks.bar_hover(-1, -1);
}

bool is_sideways(int32_t id) { return id != 0 && hook_or(input().hooks.is_sideways, false, id); }

void release_all_move_states() {
  for (int32_t c : input().drag_candidates) release_move_state(c);
}

// Steps 11 and 12 of a press: a grab of one of the selection's touch handles, or of a handle
// of the focused text field. True when a handle took the press.
bool press_on_handle(double x, double y) {
  InputWindow& in = input();
  if (!mouse_like() && hook_or(in.hooks.touch_handle_press, false, x, y)) {
    in.drag_owner_decided = true;
    release_all_move_states();
    // Equal press_claimed_ms and press_ms mark the press as taken; release() then sets no
    // release_point and does not treat it as a tap that clears the selection.
    in.press_claimed_ms = in.press_ms;
    in.press_target = 0;
    in.back_swipe = 0;
    input_request_frame_if_idle();
    return true;
  }
  int32_t field = focus_id_live();
  if (field == 0 || !is_text_field(field) || !in.hooks.field_handle_at) return false;
  std::optional<InputHooks::HandleHit> hit = in.hooks.field_handle_at(field, x, y);
  if (!hit || hit->kind < 1 || hit->kind > 3) return false;
  in.handle_field = field;
  in.handle_kind = hit->kind;
  // Keeps how far below the anchor the finger landed, so the handle does not jump: with the anchor
  // at 100 and a press at 120, a move to 150 is passed on as 130.
  in.handle_grab_dy = y - hit->anchor_y;
  if (in.hooks.edit_menu) in.hooks.edit_menu(field, 0);
  in.drag_owner_decided = true;
  release_all_move_states();
  in.press_target = 0;
  in.back_swipe = 0;
  input_request_frame_if_idle();
  return true;
}

void press(double x, double y, int32_t modifiers, double time) {
  InputWindow& in = input();
  WindowTree& w = window_tree();
  int32_t target = press_target_at(w, w.hit_ids, w.hit_rects, x, y);
  drag_begin(target, x, y);
  // A thumb grab skips click counting, focus and selection; bar_drag then diverts later moves and
  // the release at the top of those functions.
  if (int32_t bar = hook_or(in.hooks.grab_bar_thumb, 0, target); bar != 0) {
    in.bar_drag = bar;
    in.last_press_point = std::make_pair(x, y);
    in.press_point = in.last_press_point;
    settle_layers();
    in.press_x = in.last_x = x;
    in.press_y = in.last_y = y;
    in.press_ms = in.press_claimed_ms = in.last_ms = time;
    in.pressed = true;
    in.press_target = 0;
    in.drag_candidates.clear();
    in.drag_owner = 0;
    in.drag_owner_decided = true;
    in.dragging = false;
    input_request_frame_if_idle();
    return;
  }
  int32_t flags = drawn_flags_of(w, target);
  // Returns before the press is recorded, so it neither counts toward a multi-click nor sets a
  // press target.
  if (target != 0 && (flags & 2) != 0) {
    if (in.hooks.begin_window_drag) in.hooks.begin_window_drag();
    return;
  }
  const std::optional<PressRecord>& lp = in.last_press;
  // Measured from the previous press, not the first: presses at 0, 400 and 800 ms on one spot
  // count 1, 2, 3, while a gap of 501 ms starts again at 1.
  bool again = lp && time - lp->start_time <= 500 && std::fabs(x - lp->start_x) <= 4 &&
               std::fabs(y - lp->start_y) <= 4;
  in.click_count = again ? in.click_count + 1 : 1;
  PressRecord record;
  record.start_time = time;
  record.start_x = x;
  record.start_y = y;
  in.last_press = record;
  bool field = is_text_field(target);
  if ((flags & 4) == 0) {
    bool selection_active = hook_or(in.hooks.selection_active, false);
    if (!field) {
      if (in.hooks.selection_press) in.hooks.selection_press(x, y, in.click_count);
      // Only one selection shows: the focused field's own collapses onto its caret.
      int32_t focused = focus_id_live();
      if (hook_or(in.hooks.selection_active, false) && focused != 0 && is_text_field(focused) &&
          in.hooks.collapse_field_selection)
        in.hooks.collapse_field_selection(focused);
    } else if (mouse_like() && selection_active && in.hooks.clear_selection) {
      in.hooks.clear_selection();
    }
  }
  in.last_press_point = std::make_pair(x, y);
  in.press_point = in.last_press_point;
  // Layers settle before press_focus, so one closed by this press is gone before the focus moves
  // to the target.
  settle_layers();
  press_focus(target);
  in.press_modifiers = modifiers;
  in.pressed = true;
  in.press_target = target;
  w.press_chain = target != 0 ? std::vector<int32_t>{target} : std::vector<int32_t>{};
  in.press_x = in.last_x = x;
  in.press_y = in.last_y = y;
  in.press_ms = in.last_ms = time;
  // Differs from any press time of 0 or more, so the press starts unclaimed.
  in.press_claimed_ms = -1;
  in.moved = in.dragging = in.drag_scrolling = false;
  in.velocity_x.clear();
  in.velocity_y.clear();
  in.velocity_x.add(time, x);
  in.velocity_y.add(time, y);
  in.drag_candidates = hook_or(in.hooks.drag_candidates, std::vector<int32_t>{}, x, y);
  if (!in.drag_scroll) {
    // With drag scrolling off only move states and sideways boxes own drags.
    std::erase_if(in.drag_candidates,
                  [&](int32_t c) { return in.move_states.count(c) == 0 && !is_sideways(c); });
  }
  in.drag_owner = in.drag_candidates.empty() ? 0 : in.drag_candidates.front();
  in.drag_owner_decided = hook_or(in.hooks.drag_decided_at_press, false, in.drag_candidates);
  for (int32_t c : in.drag_candidates)
    if (is_sideways(c) && in.hooks.sideways_reset) in.hooks.sideways_reset(c);
  in.field_press = false;
  in.handle_field = 0;
  // Needs the candidates gathered above, because a handle that takes the press releases their move
  // states; handle_field is cleared beforehand since this call may set it.
  if (press_on_handle(x, y)) return;
  bool moving_state = false;
  // The call stands left of the ||, so each candidate gets the press; the other way round the
  // first success would short-circuit the rest.
  for (int32_t c : in.drag_candidates) moving_state = move_state_press(c, x, y) || moving_state;
  in.back_swipe =
      in.platform_kind != 2 && in_back_area(x, y) && !moving_state && in.drag_scroll ? 1 : 0;
  in.touch_drag = in.platform_kind == 2 && in.drag_owner != 0;
  int32_t caught = 0;
  if (in.drag_scroll) {
    for (int32_t c : in.drag_candidates) {
      if (hook_or(in.hooks.list_moving, false, c)) {
        caught = c;
        break;
      }
    }
  }
  if (caught == 0) {
    if (in.drag_owner != 0 && in.hooks.clear_drag_offset) in.hooks.clear_drag_offset(in.drag_owner);
    in.pending_tap_field = 0;
    int32_t focused = focus_id_live();
    if (field) {
      // On this platform kind the field tap waits for release(), and a move beyond the slop drops
      // it; elsewhere the field takes focus at once and later moves go to field_drag.
      if (in.platform_kind == 2) {
        in.pending_tap_field = target;
      } else {
        give_focus(target, false);
        in.field_press = true;
        if (in.hooks.field_press)
          in.hooks.field_press(target, x, y, in.click_count, (modifiers & modifier::shift) != 0);
      }
    } else if (target == 0 && focused != 0 && (mouse_like() || !is_text_field(focused))) {
      // A selection drag over an active selection keeps the field's focus.
      bool keeps = hook_or(in.hooks.selection_dragging, false) &&
                   hook_or(in.hooks.selection_active, false) && is_text_field(focused);
      // A press on nothing drops the focus, except that a touch leaves a focused text field alone.
      if (!keeps) focus_node(0, -1, false);
    }
    in.input_seen = true;
    input_request_frame_if_idle();
    return;
  }
  // A press on a list that still moves catches it: the list stops and the press is its.
  bool owner = caught == in.drag_owner;
  if (in.hooks.catch_list) in.hooks.catch_list(caught, owner);
  if (owner) {
    in.drag_owner_decided = true;
    for (int32_t c : in.drag_candidates)
      if (c != caught) release_move_state(c);
    // Counts as a drag from the start, so moving a caught list needs no slop first.
    in.dragging = true;
  }
  in.press_claimed_ms = in.press_ms;
  in.press_target = 0;
  in.back_swipe = 0;
  input_request_frame_if_idle();
}

// Tries the possible takers in a fixed order and stops at the first: bar thumb, field handle, back
// swipe, selection, field drag, then the drag owner. The last point is updated only on the way
// out, because the steps before it measure from last_x and last_y.
void move(double x, double y, double time) {
  InputWindow& in = input();
  WindowTree& w = window_tree();
  bool moved_list = false;
  // Captures moved_list by reference and so sees its value at the call: a scrolled list always
  // asks for a frame, other moves only when idle.
  auto finish = [&] {
    in.last_x = x;
    in.last_y = y;
    in.last_ms = time;
    if (moved_list) {
      input_request_frame();
    } else {
      in.input_seen = true;
      input_request_frame_if_idle();
    }
  };
  if (in.bar_drag != 0) {
    if (in.hooks.bar_drag_move) in.hooks.bar_drag_move(in.bar_drag, x, y);
    in.last_x = x;
    in.last_y = y;
    in.last_ms = time;
    return;
  }
  if (mouse_like() && in.hooks.hover_at) in.hooks.hover_at(x, y);
  if (in.hooks.bar_hover) in.hooks.bar_hover(x, y);
  if (!in.pressed) {
    input_request_frame();
    return;
  }
  pointer_grab_move(x, y);
  in.velocity_x.add(time, x);
  in.velocity_y.add(time, y);
  double slop = press_slop();
  // The flag sticks: a pointer that strays past the slop and comes back still counts as moved, and
  // its pending field tap is gone.
  if (std::fabs(x - in.press_x) > slop || std::fabs(y - in.press_y) > slop) {
    in.moved = true;
    in.pending_tap_field = 0;
  }
  if (in.handle_field != 0) {
    if (in.hooks.field_handle_drag)
      in.hooks.field_handle_drag(in.handle_field, in.handle_kind, x, y - in.handle_grab_dy, time);
    return finish();
  }
  double dx = x - in.press_x, dy = y - in.press_y;
  // More than 6 px of mostly rightward travel starts the swipe, and any other clear direction
  // disarms it: (8, 3) begins, (8, 9) gives up, (4, 2) keeps waiting.
  if (in.back_swipe == 1) {
    if (dx > 6 && std::fabs(dx) > std::fabs(dy)) {
      in.back_swipe = 2;
      in.press_target = 0;
      in.dragging = true;
      // With no owner, release() flings no list when the swipe ends.
      in.drag_owner = 0;
      in.field_press = false;
      wheel_back(back_phase::begin, in.press_x, in.last_ms, -1);
    } else if (std::fabs(dy) > 6 || dx < -6) {
      in.back_swipe = 0;
    }
  }
  // Also reached in the event that began the swipe, so begin is followed at once by an update at
  // the current x.
  if (in.back_swipe == 2) {
    wheel_back(back_phase::update, x, time, -1);
    return finish();
  }
  if (in.hooks.selection_move && in.hooks.selection_move(x, y)) {
    in.press_target = 0;
    return finish();
  }
  if (in.field_press) {
    if (in.hooks.field_drag)
      in.hooks.field_drag(w.focused_id, x, y, in.click_count,
                          (in.press_modifiers & modifier::shift) != 0);
    return finish();
  }
  for (int32_t c : in.drag_candidates) move_state_touch_check(c, x, y);
  if (!in.drag_owner_decided && in.hooks.decide_drag_owner && !in.drag_candidates.empty()) {
    int32_t owner = in.hooks.decide_drag_owner(in.drag_candidates, dx, dy);
    if (owner == 0) return finish();
    in.drag_owner = owner;
    in.drag_owner_decided = true;
  }
  if (in.drag_owner == 0) return finish();
  if (is_sideways(in.drag_owner)) {
    // Takes the step since the last event, unlike the total travel used to choose the owner. If
    // the box does not take it, the press keeps its target and can still click.
    bool took = in.hooks.sideways_drag &&
                in.hooks.sideways_drag(in.drag_owner, x - in.last_x, y - in.last_y);
    if (took && !in.dragging) {
      in.dragging = true;
      in.press_target = 0;
    }
    moved_list = took;
    return finish();
  }
  if (in.move_states.count(in.drag_owner) != 0) {
    bool was = in.move_states[in.drag_owner].dragging;
    if (move_state_move(in.drag_owner, x, y) && !was) {
      in.dragging = true;
      in.press_target = 0;
      in.drag_owner_decided = true;
    }
    return finish();
  }
  if (in.dragging) {
    // With two contacts on a scrolling list second_contact() does the scrolling, and the first
    // contact adds nothing.
    if (!(in.second.active && in.drag_scrolling) && in.hooks.scroll_list) {
      in.hooks.scroll_list(in.drag_owner, -(y - in.last_y));
      moved_list = true;
    }
  } else if (std::fabs(dy) > slop) {
    in.dragging = in.drag_scrolling = true;
    in.press_target = 0;
    in.drag_owner_decided = true;
    if (in.hooks.sideways_focus_left) in.hooks.sideways_focus_left();
    if (in.hooks.scroll_list) {
      // Only the travel beyond the slop scrolls, so the list starts without a jump: with a slop of
      // 5, dy 12 passes -7 and dy -12 passes 7.
      in.hooks.scroll_list(in.drag_owner, -(dy > 0 ? dy - slop : dy + slop));
      moved_list = true;
    }
  }
  finish();
}

// The click is judged and the move states are let go while pressed, dragging and drag_owner still
// describe the gesture, so the resets have to stay at the end.
void release(double x, double y, double time) {
  InputWindow& in = input();
  WindowTree& w = window_tree();
  if (in.bar_drag != 0) {
    if (in.hooks.release_bar_drag) in.hooks.release_bar_drag(in.bar_drag);
    in.bar_drag = 0;
    in.pressed = in.dragging = false;
    in.press_target = 0;
    input_request_frame_if_idle();
    return;
  }
  release_pointer_grab(x, y, false);
  double vx = 0, vy = 0;
  if (in.pressed) {
    in.velocity_x.add_moved(time, x);
    in.velocity_y.add_moved(time, y);
    // The velocity stays 0 when no press is down, and is limited in each axis: 12 px per ms
    // becomes 8, -12 becomes -8.
    vx = std::clamp(in.velocity_x.velocity(time), -release_velocity_limit, release_velocity_limit);
    vy = std::clamp(in.velocity_y.velocity(time), -release_velocity_limit, release_velocity_limit);
  }
  if (in.back_swipe == 2) wheel_back(back_phase::end, x, time, -1);
  in.back_swipe = 0;
  int32_t target = press_target_at(w, w.hit_ids, w.hit_rects, x, y);
  // The node under the release point must be the pressed one, so sliding from one button to
  // another clicks neither. Moving within the node without a drag still clicks.
  if (in.pressed && in.press_target != 0 && in.press_target == target && !in.dragging) {
    in.clicked.push_back(target);
    const ClickRecord& lc = in.last_click;
    if (lc.id == target && time - lc.time <= 500 && std::fabs(x - lc.x) <= 4 &&
        std::fabs(y - lc.y) <= 4) {
      in.double_clicked.push_back(target);
      // Emptied so that a third quick click counts as a single one and not as half of another
      // double.
      in.last_click = ClickRecord{};
      if (!hook_or(in.hooks.run_double_click, false, target) && in.hooks.run_click)
        in.hooks.run_click(target);
    } else {
      in.last_click = ClickRecord{target, time, x, y};
      if (in.hooks.run_click) in.hooks.run_click(target);
    }
    in.tapped_ids.push_back(target);
    if (!run_tap_action(target)) forget_node_motions(target);
  }
  if (in.pressed && !in.dragging && in.press_claimed_ms != in.press_ms) {
    // update_press_state() uses this point to report a tap that began and ended between two
    // frames.
    in.release_point = std::make_pair(x, y);
    if (in.hooks.settle_tree) in.hooks.settle_tree();
    // A touch tap elsewhere dismisses the selection, its handles shown or scrolled away.
    if (!in.moved) tap_clears_selection(target);
  }
  for (int32_t c : in.drag_candidates)
    if (c != in.drag_owner) release_move_state(c);
  move_state_release(in.drag_owner, x, y, vx, vy, in.press_claimed_ms == in.press_ms);
  if (in.dragging && in.drag_owner != 0 && in.move_states.count(in.drag_owner) == 0) {
    if (is_sideways(in.drag_owner)) {
      if (in.hooks.sideways_fling) in.hooks.sideways_fling(in.drag_owner, vx, vy);
    } else if (in.hooks.release_list) {
      // Negated like the scroll steps: a finger moving up at -2 gives the list 2.
      in.hooks.release_list(in.drag_owner, -vy);
    }
  }
  if (in.pending_tap_field != 0 && !in.dragging && std::fabs(x - in.press_x) <= press_slop() &&
      std::fabs(y - in.press_y) <= press_slop()) {
    int32_t field = in.pending_tap_field;
    if (field == w.focused_id && in.hooks.report_caret_again) in.hooks.report_caret_again(field);
    give_focus(field, false);
    const ClickRecord& lt = in.last_tap;
    double reach = 2 * press_slop();
    // Compares press points, and only on the same field: with a slop of 5, a second tap 9 px away
    // within 300 ms reaches field_press with a count of 2.
    bool double_tap = lt.id == field && time - lt.time <= 300 &&
                      std::fabs(in.press_x - lt.x) <= reach &&
                      std::fabs(in.press_y - lt.y) <= reach;
    if (double_tap) {
      if (in.hooks.field_press) in.hooks.field_press(field, in.press_x, in.press_y, 2, false);
      in.last_tap = ClickRecord{};
    } else {
      if (in.hooks.field_press) in.hooks.field_press(field, in.press_x, in.press_y, 1, false);
      in.last_tap = ClickRecord{field, time, in.press_x, in.press_y};
    }
  }
  if (in.handle_field != 0 && in.hooks.edit_menu) {
    // A tap on the caret handle toggles the menu; a handle drag ends with it shown.
    bool tapped = in.handle_kind == 1 && !in.moved;
    in.hooks.edit_menu(in.handle_field, tapped ? 2 : 1);
  }
  in.handle_field = 0;
  in.pending_tap_field = 0;
  in.pressed = in.dragging = in.field_press = false;
  in.press_target = 0;
  w.press_chain.clear();
  if (in.hooks.selection_release) in.hooks.selection_release();
  in.second.active = false;
  in.input_seen = true;
  input_request_frame_if_idle();
}

}  // namespace

int32_t tree_pointer_event(int32_t kind, double x, double y, int32_t button, int32_t modifiers,
                           double time) {
  InputWindow& in = input();
  WindowTree& w = window_tree();
  if (kind != pointer_kind::move) hand_pointer_epoch();
  // Second contacts leave before pointer_x and pointer_y are written, so those keep the main
  // contact's position.
  if (kind == pointer_kind::second_down || kind == pointer_kind::second_move ||
      kind == pointer_kind::second_up || kind == pointer_kind::first_up) {
    second_contact(kind, x, y);
    return 0;
  }
  if (kind == pointer_kind::leave) {
    leave();
    return 0;
  }
  // A secondary press goes to its hook alone; moves and releases of that button are dropped and do
  // not touch the primary press.
  if (button == 2) {
    if (kind == pointer_kind::press && in.hooks.secondary_press) in.hooks.secondary_press(x, y);
    return 0;
  }
  w.last_pointer_event_ms = time;
  in.last_input_flag = true;
  w.pointer_x = x;
  w.pointer_y = y;
  if (scroll_log_wanted()) {
    double clock = host_call([](Host& h) { return h.now_ms(); });
    std::string line = touch_log_line(kind, time, x, y, clock);
    host_call([&](Host& h) {
      h.log_line(host_text::from_utf8(line));
      return 0;
    });
  }
  switch (kind) {
    case pointer_kind::press:
      press(x, y, modifiers, time);
      break;
    case pointer_kind::move:
      move(x, y, time);
      break;
    case pointer_kind::release:
      release(x, y, time);
      break;
    case pointer_kind::cancel:
      pointer_cancel(x, y, time);
      in.input_seen = true;
      input_request_frame_if_idle();
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace ulra
