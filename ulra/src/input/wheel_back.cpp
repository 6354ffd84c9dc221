/*
 * Turns a burst of wheel events into begin, update and end calls of wheel_back(), keeping its
 * place between events in the current window's WheelState. Each event passes through
 * back_swipe_wheel(), which decides within the first few units of travel whether the burst is a
 * swipe and then holds to that until a pause or a fresh burst. A swipe's end comes from its own
 * events or from a timer that each update rearms, so whoever ends it must cancel the timer or
 * leave phase 3 first.
 */
#include "input/wheel_back.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "input/back_swipe.h"
#include "input/channels.h"
#include "input/input_window.h"
#include "runtime/input.h"
#include "view/tree.h"
#include "window/window_tree.h"

namespace ulra {

namespace {

constexpr double kPauseMs = 120, kDecide = 10;

void send(int32_t phase, double x, double now) { wheel_back(phase, x, now, -1); }

// A swallowed event is still input of the frame, unless a back swipe holds the pointer.
void log_wheel_event(double x, double y, double dx, double dy, int32_t flags, double now) {
  InputWindow& in = input();
  if (in.back_target && in.back_target->level != 0) {
    input_log("wheel", now, {x, y, dx, dy, double(flags)}, std::nullopt);
    return;
  }
  note_input("wheel", now, {x, y, dx, dy, double(flags)}, std::nullopt, window_tree().focused_id);
}

// With no live tree no timer is armed; the swipe then ends when the next event finds the pause
// elapsed.
void schedule_swipe_end(double now) {
  Tree* tree = hook_or(input().hooks.view_tree, static_cast<Tree*>(nullptr));
  if (tree == nullptr || tree->size() == 0 || !tree->node(0).alive) return;
  // Held weakly, so a pending timer doesn't keep a closed window's state alive.
  std::weak_ptr<InputWindow> window = current_input;
  wheel_state().cancel_end = tree->root_view().at(now + kPauseMs, [window, now] {
    std::shared_ptr<InputWindow> w = window.lock();
    if (!w || w->wheel_back.phase != 3) return;
    w->wheel_back.phase = 0;
    w->wheel_back.cancel_end = [] {};
    // The window that armed the timer gets the end, whichever window is current now.
    std::shared_ptr<InputWindow> saved = current_input;
    current_input = w;
    send(back_phase::end, w->wheel_back.start_x + w->wheel_back.distance, now + kPauseMs);
    current_input = saved;
  });
}

}  // namespace

WheelState& wheel_state() { return input().wheel_back; }

// Keeps a ring of the last three events and compares their mean speed with the highest so far.
// After a start at distance 30, three events of -30 at 10 ms each give a peak of 90/30 = 3; a
// fourth of 0 gives 60/30 = 2, under 2.1, and with distance 120 the answer is true.
bool WheelState::slowing(double dx, double dt) {
  ++events;
  recent_dx[size_t(next)] = std::fabs(dx);
  recent_dt[size_t(next)] = std::max(0.0, dt);
  next = (next + 1) % 3;
  if (filled < 3) {
    ++filled;
    if (filled < 3) return false;
  }
  const double sum_dt = recent_dt[0] + recent_dt[1] + recent_dt[2];
  if (sum_dt <= 0) return false;
  const double speed = (recent_dx[0] + recent_dx[1] + recent_dx[2]) / sum_dt;
  peak_speed = std::max(peak_speed, speed);
  return events >= 4 && distance >= 120 && peak_speed > 0 && speed <= 0.7 * peak_speed;
}

bool back_swipe_wheel(double x, double y, double dx, double dy, int32_t flags, double now,
                      const std::function<bool()>& ordinary) {
  WheelState& s = wheel_state();
  const int32_t kind = flags % 16, mods = flags / 16;
  // The initial last_time lies so far back that the first event also starts a burst here. A swipe
  // still open must get its end before the phase is cleared.
  if (now - s.last_time >= kPauseMs || (kind == 1 && s.last_kind == 3)) {
    if (s.phase == 3) {
      s.cancel_end();
      s.cancel_end = [] {};
      send(back_phase::end, s.start_x + s.distance, now);
    }
    s.phase = 0;
  }
  const double prev = s.last_time;
  s.last_time = now;
  s.last_kind = kind;
  switch (s.phase) {
    case 1:
      return false;
    case 4:
      log_wheel_event(x, y, dx, dy, flags, now);
      return true;
    case 0:
      s.total = 0;
      if (kind == 3 || kind == 4 || mods != 0) {
        s.phase = 1;
        return false;
      }
      s.phase = 2;
      [[fallthrough]];
    case 2: {
      if (std::fabs(dy) > std::fabs(dx) ||
          hook_or(input().hooks.view_tree, static_cast<Tree*>(nullptr)) == nullptr) {
        s.phase = 1;
        return false;
      }
      // The ordinary handling has already run for this event, so true keeps the caller from
      // running it again.
      if (ordinary && ordinary()) {
        s.phase = 1;
        return true;
      }
      s.total += dx;
      if (s.total > kDecide) {
        s.phase = 1;
        return true;
      }
      // Only leftward travel starts a swipe: dx of -4, -4, -4 totals -12, so the third event
      // begins it with distance 12.
      if (-s.total > kDecide) {
        s.start_x = x;
        s.distance = -s.total;
        s.phase = 3;
        s.events = 0;
        s.peak_speed = 0;
        s.filled = s.next = 0;
        send(back_phase::begin, x, now);
        send(back_phase::update, s.start_x + s.distance, now);
        schedule_swipe_end(now);
      }
      return true;
    }
    case 3: {
      s.cancel_end();
      s.cancel_end = [] {};
      // Moving back shrinks the distance but never below 0, so the reported x doesn't pass left of
      // start_x.
      s.distance = std::max(0.0, s.distance - dx);
      log_wheel_event(x, y, dx, dy, flags, now);
      send(back_phase::update, s.start_x + s.distance, now);
      if (kind == 3 || (kind == 0 && s.slowing(dx, now - prev))) {
        // Phase 4 swallows the rest of the burst, so its tail scrolls nothing.
        s.phase = 4;
        send(back_phase::end, s.start_x + s.distance, now);
      } else {
        schedule_swipe_end(now);
      }
      return true;
    }
    default:
      return false;
  }
}

void install_wheel_back_hook(InputHooks& hooks) {
  if (hooks.wheel_back_gesture) return;
  hooks.wheel_back_gesture = [](double x, double y, double dx, double dy, int32_t flags) {
    return back_swipe_wheel(x, y, dx, dy, flags, event_time_ms(),
                            [&] { return wheel_route(x, y, dx, dy, flags, true); });
  };
}

}  // namespace ulra
