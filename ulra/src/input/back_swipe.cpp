#include "input/back_swipe.h"

#include <cmath>

#include "input/channels.h"
#include "input/hand.h"
#include "input/pointer_events.h"
#include "input/press_state.h"
#include "signals/graph.h"

namespace ulra {

bool wheel_back(int32_t phase, double x, double time, double velocity) {
  InputWindow& in = input();
  if (phase == back_phase::begin) {
    std::optional<BackTarget> t = hook_or(in.hooks.back_target_now, std::optional<BackTarget>{});
    if (!t || !t->handler) return false;
    in.back_swallow = false;
    in.back_target = std::move(t);
    in.back_target->handler(0, x - in.back_target->origin, in.back_target->width, time, velocity);
    return true;
  }
  if (!in.back_target) {
    // Only a target that saw the begin gets later phases: a gesture whose begin found no
    // target (or was swallowed) stays silent until it ends.
    if (phase >= back_phase::end) in.back_swallow = false;
    return false;
  }
  BackTarget t = *in.back_target;
  if (phase >= back_phase::end) in.back_target.reset();
  if (phase == back_phase::update || phase == back_phase::end || phase == back_phase::peek) {
    bool live = hook_or(in.hooks.back_target_live, true, t);
    if (!live) {
      in.back_target.reset();
      in.back_swallow = phase < back_phase::end;
      if (t.handler) t.handler(back_phase::cancel, x - t.origin, t.width, time, -1);
      return false;
    }
  }
  if (phase == back_phase::peek) {
    if (t.peek) t.peek(x - t.origin, time, velocity);
    return true;
  }
  if (t.handler) t.handler(phase, x - t.origin, t.width, time, velocity);
  return true;
}

void pointer_cancel(double x, double y, double time) {
  InputWindow& in = input();
  if (in.bar_drag != 0) {
    if (in.hooks.release_bar_drag) in.hooks.release_bar_drag(in.bar_drag);
    in.bar_drag = 0;
    in.pressed = in.dragging = false;
    in.press_target = 0;
    input_request_frame_if_idle();
    return;
  }
  in.handle_field = 0;
  in.pending_tap_field = 0;
  if (in.hooks.drop_held_press) in.hooks.drop_held_press();
  release_pointer_grab(x, y, true);
  if (in.back_swipe == 2) wheel_back(back_phase::cancel, x, time, -1);
  in.back_swipe = 0;
  for (int32_t c : in.drag_candidates) release_move_state(c);
  move_state_release(in.drag_owner, x, y, 0, 0, true);
  if (in.dragging && in.drag_owner != 0 && in.move_states.count(in.drag_owner) == 0) {
    bool sideways = hook_or(in.hooks.is_sideways, false, in.drag_owner);
    if (sideways && in.hooks.sideways_fling) in.hooks.sideways_fling(in.drag_owner, 0, 0);
    if (!sideways && in.hooks.release_list) in.hooks.release_list(in.drag_owner, 0);
  }
  if (in.hooks.selection_release) in.hooks.selection_release();
  in.pressed = in.dragging = false;
  in.press_target = 0;
  in.second.active = false;
}

void end_press() {
  InputWindow& in = input();
  if (!in.pressed) return;
  in.press_claimed_ms = in.press_ms;
  in.press_target = 0;
  for (int32_t c : in.drag_candidates) release_move_state(c);
  in.drag_owner_decided = true;
  in.dragging = false;
  in.drag_owner = 0;
  in.field_press = false;
  in.pending_tap_field = 0;
  if (in.back_swipe != 2) in.back_swipe = 0;
}

bool wheel_route(double x, double y, double dx, double dy, int32_t flags, bool from_back_swipe) {
  InputWindow& in = input();
  bool taken = false;
  int32_t phase = flags & 15;
  int32_t extra = phase == 3 ? wheel_flag::phase_3 : (phase == 4 ? wheel_flag::phase_4 : 0);
  // The host's flags, not the view tree's marked copy: a notched wheel must stay one.
  auto possible = [&](std::optional<NodeId> layer) {
    return hook_or(in.hooks.wheel_scroll_possible_at, false, x, y, dx, dy, flags, from_back_swipe,
                   layer);
  };
  auto scroll = [&](std::optional<NodeId> layer) {
    return hook_or(in.hooks.wheel_scroll_at, false, x, y, dx, dy, flags, from_back_swipe, layer);
  };
  std::optional<int32_t> sign;
  if (in.hooks.tree_wheel) {
    // Where the view tree hosts part of the window tree, that layer's targets are asked first
    // and scroll only when they would take the step.
    auto in_layer = [&](NodeId layer) {
      if (!possible(layer)) return false;
      taken = true;
      scroll(layer);
      return true;
    };
    sign = in.hooks.tree_wheel(x, y, dx, dy, (flags >> 4) | extra, in_layer);
  }
  if (sign) {
    in.wheel_state = taken ? 2 : 1;
    if (taken) return true;
    if (*sign > 0) {
      note_input("wheel", window_tree().frame_ms, {x, y, dx, dy, double(flags)}, std::nullopt,
                 window_tree().focused_id);
      return true;
    }
  } else {
    in.wheel_state = 3;
  }
  // What the view tree left goes to the window tree's targets over all regions. The back
  // swipe asks first, so that asking scrolls nothing that would not take the step.
  bool answer = false;
  if (from_back_swipe) {
    answer = possible(std::nullopt);
    if (answer) scroll(std::nullopt);
  } else {
    answer = scroll(std::nullopt);
  }
  if (!sign && in.hooks.wheel_nodes) in.hooks.wheel_nodes(x, y, dx, dy);
  return answer;
}

bool wheel_entry(double x, double y, double dx, double dy, int32_t flags) {
  input().last_wheel_target = 0;
  if (hook_or(input().hooks.wheel_back_gesture, false, x, y, dx, dy, flags)) return true;
  return wheel_route(x, y, dx, dy, flags, false);
}

bool back_allowed_at_pointer() {
  return hook_or(input().hooks.back_target_now, std::optional<BackTarget>{}).has_value();
}

void update_back_enabled() { host_set_back_enabled(back_allowed_at_pointer()); }

}  // namespace ulra

namespace ulra {

void press_state_step(double now) {
  // The frame's press record first: it reads the tap point that this step lets go of. The
  // step below asks for the long press's frame.
  update_press_state(false);
  untracked([&] {
    InputWindow& in = input();
    PressGesture& g = in.gesture;
    // An unclaimed release ends the gesture; the point is read once.
    if (in.release_point) {
      in.release_point.reset();
      g.held = false;
    }
    if (!in.pressed) {
      g.held = false;
      g.long_reported = false;
      return;
    }
    if (!g.held || g.start_ms != in.press_ms) {
      g = PressGesture{true, in.press_x, in.press_y, in.press_ms, in.press_modifiers, false};
    }
    if (g.long_reported) return;
    const WindowTree& w = window_tree();
    bool near = std::abs(w.pointer_x - g.start_x) <= long_press_reach &&
                std::abs(w.pointer_y - g.start_y) <= long_press_reach;
    if (!near) return;
    double held = now - g.start_ms;
    if (held >= long_press_hold_ms) {
      g.long_reported = true;
      if (in.hooks.long_press) in.hooks.long_press(g.start_x, g.start_y, g.modifiers);
    } else if (in.hooks.wake_after) {
      in.hooks.wake_after(long_press_ms_total - held);
    }
  });
}

}  // namespace ulra
