// The list's motions, stepped once per frame from its layout.
#include "scroll/list_motion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "hostapi/plain_facades.h"
#include "motion/drives.h"
#include "paint/instances.h"
#include "runtime/system.h"
#include "scroll/box_input.h"
#include "scroll/list.h"
#include "scroll/list_host.h"
#include "scroll/physics.h"
#include "window/frame_marks.h"
#include "window/window_tree.h"

namespace ulra {

namespace {

// Steps a list's motions from its layout and turns each into distance for that layout to apply.
// Input calls only record a motion's state; once a frame the step adds what the wheel ease,
// autoscroll and glide have covered, then advances the fling and the overscroll return. The layout
// then reports back how far a glide still has to go and whether an edge was reached, which may
// restart the glide or turn a fling into overscroll. Positive distances run toward the end of the
// list; overscroll side -1 is past the end and +1 past the start.
constexpr double kGlideInf = std::numeric_limits<double>::infinity();
// Velocity kept per millisecond, for fling kind 2 and for the coast, kind 3. A start at 1 unit per
// ms travels 1 / -ln(0.998), about 499.5 units, with the first and about 332.8 with the second.
constexpr double kDecay = 0.998, kCoast = 0.997;

double density(const WindowTree& w) { return w.scale > 0 ? w.scale : 1; }

double clock_of(WindowTree& w, ListState& list) {
  return clock_read_by(w, &list, "a list's motions");
}

void stop_glide(ListState& list) {
  list.gliding = false;
  list.glide_row = -1;
}

// Registers the list as a drive of its window under its trace. The drive never ticks: the
// list steps itself in its layout; it only keeps frames coming while a motion runs.
void tell(WindowTree& w, ListState& list, const char16_t* what) {
  if (!list.motion_trace) list.motion_trace = motion_trace_new();
  motion_trace_told(w, list.motion_trace, list_drive(list), what, u"");
}

// The last logged position of each window, by its serial: one window's list must not
// silence or repeat another's line.
std::unordered_map<uint64_t, double>& last_logged_positions() {
  static std::unordered_map<uint64_t, double> m;
  return m;
}

void log_fling(const WindowTree& w, double v) {
  if (!scroll_log_on()) return;
  const double dens = density(w);
  // List velocities are in list units per millisecond, while the spline takes scaled units per
  // second, so 2 at density 3 goes in as 6000. The distance is divided by the density again before
  // it is printed.
  auto [D, T] = fling_spline(v * 1000 * dens, dens);
  host_log_line(u"FLING " + number_text(v) + u" " + number_text(D / dens) + u" " + number_text(T) +
                u" scale=" + number_text(dens));
}

}  // namespace

Drive list_drive(ListState& list) {
  // The drive holds just a weak token, so it may outlive the list: once the token has expired the
  // rest time is -1 and the list is not touched.
  std::weak_ptr<const ListState*> life = list.life_token();
  Drive d;
  d.rest_time = [life](double now, int32_t frame) {
    std::shared_ptr<const ListState*> p = life.lock();
    return p ? (*p)->motion_end(now, frame) : -1.0;
  };
  return d;
}

void reset_scroll_log() { last_logged_positions().clear(); }

void list_log_scroll(const WindowTree& w, const ListState* list) {
  if (list == nullptr || !scroll_log_on()) return;
  const double position =
      list->top_of_row(std::min(list->anchor_row, list->row_count)) + list->anchor_offset;
  // A window without an entry starts at NaN, which equals no position, so its first line is
  // printed even when the list is at rest. An existing entry is left as it is.
  auto [last, fresh] =
      last_logged_positions().try_emplace(w.serial, std::numeric_limits<double>::quiet_NaN());
  (void)fresh;
  if (list->velocity == 0 && list->overscroll_state == 0 && position == last->second) return;
  host_log_line(u"SCROLL " + number_text(w.frame_ms) + u" " + number_text(position) + u" " +
                number_text(list->overscroll_side * list->overscroll) + u" " +
                number_text(list->velocity));
  last->second = position;
}

void list_wheel_motion(WindowTree& w, ListState& list) {
  list.scroll_bar.note_motion(w.frame_ms, list.moving_until());
  list.last_motion_time = w.frame_ms;
  tell(w, list, u"a list's wheel ease and scroll bar");
}

// Distance that heads back from an overscroll first undoes that overscroll, and what is left over
// goes to the rows. Under feel 1, an overscroll of 30 and a step of 50 leave none and pass 20 on.
void list_scroll_step(WindowTree& w, ListState& list, double x, int32_t kind) {
  list.last_scroll_time = w.frame_ms;
  const bool back = (x > 0 && list.overscroll_side == 1) || (x < 0 && list.overscroll_side == -1);
  if (list.overscroll > 0 && back) {
    const double s = x > 0 ? 1 : -1;
    double a = std::fabs(x);
    if (list.feel.kind == 1 && list.overscroll_state == 1) {
      double d = std::min(a, list.overscroll);
      list.overscroll -= d;
      if (list.overscroll <= 0) {
        list.overscroll = 0;
        list.overscroll_side = 0;
      }
      a -= d;
    } else if (list.feel.kind == 2) {
      // Under feel 2 the overscroll is a fraction of the viewport, and a fling step undoes it four
      // times as fast as a drag. With a viewport of 800 and 0.1 held, a fling step of 30 could
      // undo 0.15, so the stretch ends after 20 units and 10 scroll the rows.
      const double f = std::max(list.viewport_height, 1.0), wt = kind == 2 ? 4 : 1;
      const double old = list.overscroll, now = std::max(old - a * wt / f, 0.0);
      list.overscroll = now;
      list.return_velocity = 0;
      if (now > 0) {
        list.overscroll_state = 1;
        a = 0;
      } else {
        list.overscroll_side = 0;
        a = std::max(a - (old - now) * f / wt, 0.0);
      }
    }
    x = s * a;
  }
  list.pending_delta += x;
  if (kind == 1) {
    list_wheel_motion(w, list);
    stop_glide(list);
    // Counts what is left of the drag after the overscroll took its share, not the whole finger
    // distance.
    list.drag_delta += x;
  }
}

void list_wheel_ease(WindowTree& w, ListState& list, double distance, double event_time) {
  // A notch stamped before the current frame counts from the frame time. One stamped later starts
  // in the future, and the step holds its elapsed time at 0 until then.
  const double e = std::max(w.frame_ms, event_time);
  double p = 0, v = 0;
  if (list.ease_distance != 0 || list.ease_velocity != 0)
    std::tie(p, v) = ease_state_at_opt(list.ease_distance, list.ease_velocity, e - list.ease_start);
  list.ease_velocity = v;
  list.ease_start = e;
  // Rebases the running ease on the new start. With 100 to go, 40 travelled by then and 30 already
  // handed over, a notch of 100 gives a distance of 160 and ease_done of -10, so the next step
  // also pays the 10 still owed.
  list.ease_distance = list.ease_distance - p + distance;
  list.ease_done -= p;
  stop_glide(list);
  list_wheel_motion(w, list);
}

void list_autoscroll(WindowTree& w, ListState& list, double speed) {
  if (speed == list.autoscroll_speed) return;
  // Starting from rest sets the time base to this frame; otherwise the first step would also pay
  // for the time the list stood still. A change between two nonzero speeds keeps the base of the
  // last step.
  if (list.autoscroll_speed == 0) list.autoscroll_time = w.frame_ms;
  list.autoscroll_speed = speed;
  list_wheel_motion(w, list);
}

void list_glide_to(ListState& list, int32_t row, double offset, bool shows_bar) {
  list.gliding = true;
  list.glide_row = row;
  list.glide_row_offset = offset;
  // Infinity marks a glide whose distance is not known yet. The step skips it until a layout has
  // measured the distance and list_glide_after_layout has set the start; a model of -1 means there
  // is no prediction to check.
  list.glide_start = kGlideInf;
  list.glide_model = -1;
  list.glide_shows_bar = shows_bar;
}

void list_step_motions(WindowTree& w, ListState& list) {
  // A second layout in the same frame must not add the same motion again.
  if (list.stepped_frame == w.frame_count) return;
  list.stepped_frame = w.frame_count;
  if (list.ease_distance != 0 || list.ease_velocity != 0) {
    const double t = std::max(clock_of(w, list) - list.ease_start, 0.0);
    const double p = ease_toward_opt(list.ease_distance, list.ease_velocity, t);
    // Adds the difference from what was already handed over, so a late frame catches up instead of
    // losing distance.
    list.pending_delta += p - list.ease_done;
    list.ease_done = p;
    list_wheel_motion(w, list);
    if (t >= ease_settle_time_opt(list.ease_distance, list.ease_velocity))
      list.ease_distance = list.ease_velocity = list.ease_done = 0;
  }
  if (list.autoscroll_speed != 0) {
    list.pending_delta +=
        std::max(clock_of(w, list) - list.autoscroll_time, 0.0) * list.autoscroll_speed;
    list.autoscroll_time = w.frame_ms;
    list_wheel_motion(w, list);
    stop_glide(list);
  }
  if (list.gliding && list.glide_start != kGlideInf) {
    const double now = clock_of(w, list);
    if (now < list.glide_end) {
      // The distance left shrinks by a factor of e every 100 ms: from 1000, 100 ms later about 368
      // may remain, so about 632 is added. When the rows already lie closer than that, nothing is
      // added and the list does not move backward.
      const double allowed = list.glide_distance0 * std::exp((now - list.glide_start) / -100);
      if (list.glide_remaining > allowed) list.pending_delta += list.glide_remaining - allowed;
      list.glide_model = std::min(list.glide_remaining, allowed);
    } else if (list.glide_row < 0) {
      list.jump_to_end();
      list.gliding = false;
      if (list.glide_shows_bar)
        list.last_motion_time = std::max(list.last_motion_time, list.glide_end);
    } else {
      // A glide to a row pays all that is left but keeps gliding, because rows measured on the way
      // can shift the target. The next layout ends it when less than 1 remains, or starts a new
      // glide from the new distance.
      list.glide_model = 0;
      list.pending_delta += list.glide_remaining;
    }
  }
  // Runs after the other motions because it compares the pending distance with the last layout's
  // to see whether something else moved the list. Distance added after it would be lost at the
  // next step, which sets the position from the fling's origin.
  list_step_fling(w, list);
  if (scroll_log_on()) {
    const ListState* traced = traced_list(w);
    if (traced == nullptr || traced == &list) list_log_scroll(w, &list);
  }
}

// Starts the glide's clock at its first measured distance, and restarts it when the layout lands
// more than 0.5 from the predicted remainder, as when row heights changed.
void list_glide_after_layout(WindowTree& w, ListState& list, double r) {
  list.glide_remaining = r;
  if (list.glide_start == kGlideInf ||
      (list.glide_model >= 0 && std::fabs(r - list.glide_model) > 0.5)) {
    list.glide_start = w.frame_ms;
    list.glide_distance0 = r;
    // The time at which the decay leaves no more than 1 unit: 1000 takes ceil(690.8) = 691 ms.
    // Distances under 1 get no duration, since their logarithm is negative or undefined.
    list.glide_end = w.frame_ms + (r < 1 ? 0 : std::ceil(std::log(r) * 100));
  }
  if (r < 1) {
    list.gliding = false;
    list.at_end = list.distance_to_end < 1;
    if (list.glide_shows_bar) list.last_motion_time = std::max(list.last_motion_time, w.frame_ms);
  }
}

// ---- fling, coast and overscroll ----

void list_release_fling(WindowTree& w, ListState& list, double v, double t0) {
  list.dragging = false;
  log_fling(w, v);
  const double dens = density(w);
  // Clearing the origin makes the first step take it from where the list then stands. A start time
  // of -1 leaves the clock to begin at that step; the coast counts from the release instead.
  auto start = [&](int32_t kind, double start_time) {
    list.fling_kind = kind;
    list.fling_velocity0 = v;
    list.fling_start = start_time;
    list.fling_done = 0;
    list.velocity = v;
    list.fling_origin.reset();
  };
  switch (list.feel.kind) {
    case 1:
      if (list.overscroll_state == 1 && list.overscroll > 0) {
        // The held pull is converted before the return starts, because list_start_return copies
        // the overscroll as the spring's starting position.
        list.overscroll = rubber_band(list.overscroll, list.viewport_height);
        // A positive return velocity points away from the edge. Past the end (side -1) that is the
        // sign of v itself; past the start it is flipped.
        list_start_return(w, list, list.overscroll_side <= 0 ? v : -v, t0);
        return;
      }
      if (std::fabs(v) < ListState::kLeastFling) return;
      start(2, -1);
      tell(w, list, u"a list's fling");
      return;
    case 2: {
      const bool toward =
          (v >= 0 && list.overscroll_side == 1) || (v <= 0 && list.overscroll_side == -1);
      if (list.overscroll_state == 1 && list.overscroll > 0 && v != 0 && toward) {
        double D = fling_spline(v * 1000 * dens, dens).first;
        // A fling toward the rows that is too short to undo the stretch becomes a return. At a
        // viewport of 800 and a stretch of 0.25 it must travel more than 200 units to go on as a
        // fling.
        if (std::max(list.viewport_height, 1.0) * list.overscroll >= D / dens) {
          list_start_return(w, list, std::round(std::fabs(v) * 1000 * dens) * -13, t0);
          return;
        }
      }
      if (std::fabs(v) * 1000 * dens <= 1) {
        if (list.overscroll_state == 1) list_start_return(w, list, 0, t0);
        return;
      }
      auto [D, T] = fling_spline(v * 1000 * dens, dens);
      start(1, -1);
      list.fling_duration = T;
      list.fling_distance = D / dens;
      tell(w, list, u"a list's fling");
      return;
    }
    default:
      if (std::fabs(v) < ListState::kLeastFling) return;
      start(3, t0);
      tell(w, list, u"a list's coast");
  }
}

// Finds the whole distance flown by now from the fling's start rather than adding up frame by
// frame, then looks after a held or returning overscroll. A nonzero velocity is what marks a fling
// as running.
void list_step_fling(WindowTree& w, ListState& list) {
  const double now = w.frame_ms;
  if (list.velocity != 0 && list.fling_kind != 0) {
    if (list.fling_start < 0) list.fling_start = now;
    const double end = list.fling_start + list.fling_duration_ms();
    const double clock = end > now ? clock_of(w, list) : now;
    const double t = std::min(clock, end) - list.fling_start;
    const double s = list.fling_velocity0 < 0 ? -1 : 1;
    double m, u;
    if (list.fling_kind == 1) {
      auto [p, q] = spline_at(std::floor(t), list.fling_duration);
      m = list.fling_distance * s * p;
      u = q * s * list.fling_distance / std::max(list.fling_duration, 1.0);
    } else {
      const double k = list.fling_kind == 2 ? kDecay : kCoast;
      // The integral of the decaying velocity. For a start of 1 and factor 0.998, 100 ms give a
      // distance of about 90.6 and a velocity of about 0.82.
      m = (std::pow(k, t) - 1) * list.fling_velocity0 / std::log(k);
      u = std::pow(k, t) * list.fling_velocity0;
    }
    const double step = m - list.fling_done;
    const ListState::Origin here{list.anchor_row, list.anchor_offset, list.pending_delta};
    const ListState::Origin laid{list.post_layout_key.row, list.post_layout_key.offset,
                                 list.post_layout_key.pending};
    // A list that is not where its last layout left it was moved by something else, so the origin
    // is taken anew. With 200 already flown and nothing pending, the origin's pending is -200, and
    // a flown distance of 210 then adds just 10.
    if (!list.fling_origin || !(here == laid))
      list.fling_origin = ListState::Origin{list.anchor_row, list.anchor_offset,
                                            list.pending_delta - list.fling_done};
    list.fling_done = m;
    if (list.overscroll != 0 || list.overscroll_state != 0) {
      // While overscrolled, steps go through list_scroll_step so that they undo the overscroll
      // first. The origin is dropped because the distance used up there never reaches the rows.
      list.fling_origin.reset();
      list_scroll_step(w, list, step, 2);
    } else {
      // Every layout of a fling walks from one origin row by the whole distance flown, so
      // rows that change height on the way do not change where the fling ends.
      list.last_scroll_time = now;
      list.anchor_row = list.fling_origin->row;
      list.anchor_offset = list.fling_origin->offset;
      list.pending_delta = list.fling_origin->pending + m;
    }
    if (end <= now) {
      list.last_motion_time = end;
      list.velocity = 0;
      list.fling_kind = 0;
    } else {
      // The velocity may come out as 0 in mid-flight; a tiny value with the fling's sign keeps
      // that from reading as its end.
      list.velocity = u != 0 ? u : s * 1e-9;
    }
  }
  // An overscroll that is still held with no drag and no fling left to undo it starts back from
  // here.
  if (list.overscroll_state == 1 && !list.dragging && list.velocity == 0) {
    if (list.feel.kind == 1) list.overscroll = rubber_band(list.overscroll, list.viewport_height);
    list_start_return(w, list, 0, now);
  }
  if (list.overscroll_state == 2) {
    OverscrollReturn& r = list.return_spring;
    // A negative start time means the return was set up without one, so it begins at this frame.
    if (r.start_time < 0) list_start_return_spring(w, list, now);
    const double clock = r.end_time > now ? clock_of(w, list) : now;
    if (clock >= r.end_time) {
      list.overscroll = 0;
      list.return_velocity = 0;
      list.overscroll_side = 0;
      list.overscroll_state = 0;
      list.last_motion_time = r.end_time;
    } else if (list.feel.kind == 2) {
      auto [a, v] = r.sample_stretch(std::max(density(w) * list.viewport_height, 1.0), clock);
      list.overscroll = a;
      list.return_velocity = v;
    } else {
      auto [a, v] = damped_return(r.position, r.velocity, clock - r.start_time);
      list.overscroll = a;
      list.return_velocity = v;
    }
  }
}

// Ends the fling at an edge and, for feels 1 and 2, carries its speed into an overscroll there. A
// coast just stops. The velocity comes in as a copy, so clearing the list's own does not lose it.
void list_hit_edge(WindowTree& w, ListState& list, int32_t side, double v) {
  list.velocity = 0;
  list.fling_kind = 0;
  if ((list.feel.kind != 1 && list.feel.kind != 2) || v == 0) return;
  // An overscroll left at the opposite edge must not become this one's starting position; one at
  // the same edge carries on.
  if (side != list.overscroll_side) list.overscroll = 0;
  list.overscroll_side = side;
  list.last_motion_time = w.frame_ms;
  const double u =
      list.feel.kind == 2 ? std::round(std::fabs(v) * 1000 * density(w)) * 13 : std::fabs(v);
  list_start_return(w, list, u, w.frame_ms);
}

// The list's overscroll must hold its final value before this call, since the spring starts from
// it. A negative time leaves the start to the next list_step_fling.
void list_start_return(WindowTree& w, ListState& list, double v, double time) {
  list.return_velocity = v;
  list.overscroll_state = 2;
  list.return_spring = OverscrollReturn();
  list.return_spring.position = list.overscroll;
  list.return_spring.velocity = v;
  if (time >= 0) list_start_return_spring(w, list, time);
  tell(w, list, u"a list's overscroll going back");
}

void list_start_return_spring(WindowTree& w, ListState& list, double time) {
  list.return_spring.start_time = time;
  if (list.feel.kind == 2)
    list.return_spring.plan_stretch(std::max(density(w) * list.viewport_height, 1.0));
  else
    list.return_spring.plan_damped();
}

void list_overscroll_from_layout(WindowTree& w, ListState& list, double drag, double pulled_end,
                                 double pulled_start, bool reached_end, bool reached_start) {
  if (list.dragging) {
    // Holds no more than this frame's drag accounts for: a drag of 30 with 50 pulled back by the
    // layout adds 30.
    if (drag > 0 && pulled_end > 0) list.hold_overscroll(-1, std::min(pulled_end, drag), w.scale);
    if (drag < 0 && pulled_start > 0)
      list.hold_overscroll(+1, std::min(pulled_start, -drag), w.scale);
  } else {
    // Hitting the end sets the velocity to 0, so the test for the start below cannot fire as well.
    if (list.velocity > 0 && reached_end) list_hit_edge(w, list, -1, list.velocity);
    if (list.velocity < 0 && reached_start) list_hit_edge(w, list, +1, list.velocity);
  }
}

}  // namespace ulra

namespace ulra {

// Maps the painted instances in place, so it must run once per paint of the list. Positions are
// scaled to fractions of the list's height, stretched and scaled back; the sign of g tells which
// edge is pulled.
void list_stretch_paint(WindowTree& w, const ListState& list, int32_t first, double list_y,
                        double list_height, double clip_top, double clip_bottom) {
  if (list.feel.kind != 2 || !(list.overscroll > 0) || list.overscroll_side == 0) return;
  const double g = list.overscroll_side * stretch_amount(list.overscroll);
  if (!(list_height > 0) || g == 0) return;
  auto map = [&](double v) {
    return stretch_map(g, (v - list_y) / list_height) * list_height + list_y;
  };
  auto clamped = [&](double v) { return std::clamp(map(v), clip_top, clip_bottom); };
  for (int32_t i = std::max(first, 0); i < w.instances.count; ++i) {
    double* p = w.instances.at(i);
    // Both edges are mapped from the old values before either is overwritten, and the height is
    // their difference, so instances that touched still touch after the stretch.
    const double y = p[1], bottom = map(p[1] + p[3]);
    p[1] = map(y);
    p[3] = bottom - p[1];
    if (p[32] != 0) p[34] = map(p[34]);
    // A clip edge at the list's own clip, within 0.001, stays put; one further inside moves with
    // the content but is held within the list's clip.
    if (clip_top + 0.001 < p[17]) p[17] = clamped(p[17]);
    if (clip_bottom - 0.001 > p[19]) p[19] = clamped(p[19]);
    if (p[53] > 0) {
      const double start = map(p[52]);
      // The length needs the old start, so the start is written last. The pair below works the
      // same way, but its length runs back from its end.
      p[53] = map(p[52] + p[53]) - start;
      p[52] = start;
    }
    if (p[55] > 0) {
      const double end = map(p[54]);
      p[55] = end - map(p[54] - p[55]);
      p[54] = end;
    }
  }
}

}  // namespace ulra
