// Path flings, bounces and overscroll of an elastic scroll box.
#include "scroll/elastic.h"

#include <algorithm>
#include <cmath>

#include "scroll/box_input.h"
#include "scroll/physics.h"
#include "signals/graph.h"

namespace ulra {

namespace {

double sign_of(double v) { return v < 0 ? -1 : 1; }
double half_up_px(double v) { return std::floor(v + 0.5); }

ScrollFeel feel_of(const View& box) {
  if (box.tree == nullptr) return ScrollFeel{};
  return scroll_box_hooks(*box.tree).scroll_feel();
}

// The lower bound is applied last, so it wins when the content is shorter than the box and the
// range is inverted.
double clamp_to_range(ScrollState& s, double x) {
  const double lo = untracked([&] { return s.floor(); }), hi = s.max_offset_untracked();
  return std::max(lo, std::min(x, hi));
}

// The return a bounce starts at `at` with the fling's speed there.
OverscrollReturn bounce_return(const FlingPath& path, double v, double at, double since,
                               double density) {
  OverscrollReturn r;
  r.start_time = at;
  if (path.kind == 2) {
    r.position = path.held_amount;
    // px per ms times 1000 times the density is device px per second: 1.5 at density 2 gives 3000,
    // and 39000 after the factor.
    r.velocity = half_up_px(path.speed_at(v, since) * 1000 * density) * 13;
    r.plan_stretch(path.stretch_length);
  } else {
    r.velocity = path.speed_at(v, since);
    r.plan_damped();
  }
  return r;
}

}  // namespace

double fling_position_at(const Fling& f, double t) {
  if (!f.curve) return friction_glide(f.start_offset, f.velocity, t - f.start_time);
  // The lead is travel spent before the content moves. With a lead of 20, a path that has covered
  // 15 px still stands at the start offset, and one at 50 px has moved 30.
  const double d =
      std::max(0.0, f.curve->distance_at(f.velocity, t - f.start_time) - f.curve->lead);
  return d * sign_of(f.velocity) + f.start_offset;
}

Fling fling_of(const PathFling& f) {
  return Fling{f.start_offset, f.velocity, f.start_time, f.end_time, f.end_offset, f.edge, f.curve};
}

Fling cut_fling_at(const Fling& f, double t, double edge, double density) {
  Fling c = f;
  c.end_time = t;
  c.end_offset = edge;
  c.edge = edge;
  if (c.curve && c.curve->kind != 0) {
    FlingPath& p = *c.curve;
    Overscroll o;
    o.kind = p.kind;
    o.side = f.velocity > 0 ? -1 : 1;
    o.amount = p.held_amount;
    o.length = p.length;
    o.stretch_length = p.stretch_length;
    o.ret = bounce_return(p, f.velocity, t, t - f.start_time, density);
    p.bounce = o;
  }
  return c;
}

// For a rubber band the stored amount has two meanings: while held it is the raw pull, which is
// mapped through the band here; once returning, the positions are already what shows. Code that
// switches between the two must convert.
double overscroll_amount_at(const Overscroll& o, double t) {
  if (!o.ret) return o.kind == 1 ? rubber_band(o.amount, o.length) : o.amount;
  const OverscrollReturn& r = *o.ret;
  if (t >= r.end_time) return 0;
  if (t < r.start_time) return r.position;
  if (o.kind == 2) return r.sample_stretch(o.stretch_length, t).first;
  const double p = damped_return(r.position, r.velocity, t - r.start_time).first;
  return p > 0 ? p : 0;
}

// The closures keep a raw pointer to the state, so it must stay at its address for as long as they
// can be called.
void install_elastic_motions(ScrollState& s) {
  ScrollState* self = &s;
  s.hold_overscroll = [self](double t) { elastic_hold_overscroll(*self, t); };
  s.release = [self](const View& box, double t) { elastic_release(*self, box, t); };
  s.stop_fling = [self](const View& box, double t) { elastic_stop_fling(*self, box, t); };
}

void start_path_fling(ScrollState& s, const View& box, double t, double x0, double v,
                      const FlingPath& path, double held, double density) {
  const double edge = v > 0 ? s.max_offset_untracked() : untracked([&] { return s.floor(); });
  std::optional<PathFling> f = plan_fling(t, x0, v, path, held, density, edge);
  if (!f) return;
  s.overscroll.set(std::nullopt);
  s.fling.set(fling_of(*f));
  s.notify(t);
  schedule_end(s, box, t);
}

// Settles the box first, then picks one of three outcomes by feel: a held overscroll springs back,
// a fast enough release starts a path fling, or nothing moves. A stretch release can do both, with
// the stretch relaxing during the first part of the fling.
void elastic_release(ScrollState& s, const View& box, double t) {
  const double x0 = s.settle(t);
  const double v = s.release_velocity;
  const ScrollFeel feel = feel_of(box);
  const double density = feel.density;
  const double L = std::max(s.viewport_length_of(), 1.0);
  FlingPath base;
  base.kind = feel.kind;
  base.length = L;
  base.stretch_length = L * density;
  const std::optional<Overscroll> o = s.overscroll.untracked();
  if (feel.kind == 1) {
    if (o && o->amount > 0) {
      Overscroll banded = *o;
      // The return works on the amount that shows, so the raw pull is converted before it is
      // handed over.
      banded.amount = rubber_band(o->amount, o->length);
      // The return's velocity is measured along the overscroll amount. Past the start, a positive
      // scroll velocity shrinks the pull, hence the negation; past the end it grows it.
      start_return(s, box, banded, o->side >= 1 ? -v : v, t);
      return;
    }
    if (std::fabs(v) >= 0.02) start_path_fling(s, box, t, x0, v, base, 0, density);
    return;
  }
  if (feel.kind == 2) {
    double held = 0;
    if (o) {
      // True when the release heads back into the content: forward from past the start, or
      // backward from past the end.
      const bool back = v != 0 && (o->side == 1 ? v >= 0 : v <= 0);
      if (back) {
        const double D = fling_spline(v * 1000 * density, density).first;
        // The fling is too short to undo the stretch, so it becomes a plain return.
        if (L * o->amount >= D / density) {
          start_return(s, box, *o, -half_up_px(std::fabs(v) * 1000 * density) * 13, t);
          return;
        }
        // overscroll_at takes four lengths of stretch per length of travel, so the lead is a
        // quarter of the stretch in px. In an 800 px box a stretch of 0.1 gives a lead of 20 px,
        // and 20 * 4 / 800 uses up exactly 0.1.
        base.lead = L * o->amount * 0.25;
        base.held_stretch = o->amount;
        base.held_side = o->side;
      } else {
        // The release pushes further out, so the stretch stays as the starting amount of the
        // bounce.
        held = o->amount;
      }
    }
    if (std::fabs(v) * 1000 * density > 1) {
      auto [D, T] = fling_spline(v * 1000 * density, density);
      base.distance = D / density;
      base.duration = T;
      start_path_fling(s, box, t, x0, v, base, held, density);
    } else if (o) {
      start_return(s, box, *o, 0, t);
    }
    return;
  }
  if (std::fabs(v) >= 0.02) start_path_fling(s, box, t, x0, v, base, 0, density);
}

// Plans the same release again from its original start toward the new edge, so the part of the
// path already travelled keeps its shape. It applies to path flings with a positive velocity whose
// end time has not passed.
void refit_fling(ScrollState& s, const View& box, double t, double edge, bool force) {
  const std::optional<Fling> f = s.fling.untracked();
  if (!f || !f->curve || !(f->velocity > 0) || t > f->end_time) return;
  if (!force && edge == f->edge) return;
  const FlingPath& path = *f->curve;
  const double density = path.stretch_length / std::max(path.length, 1.0);
  std::optional<PathFling> again = plan_fling(f->start_time, f->start_offset, f->velocity, path,
                                              path.held_amount, density, edge);
  if (!again) {
    // With the new edge there is neither travel nor a bounce left, so the box rests where the
    // fling began.
    s.fling.set(std::nullopt);
    s.offset.set(f->start_offset);
  } else if (again->end_time < t) {
    s.fling.set(cut_fling_at(*f, t, edge, density));
  } else {
    s.fling.set(fling_of(*again));
  }
  schedule_end(s, box, t);
}

void elastic_stop_fling(ScrollState& s, const View& box, double t) {
  const std::optional<Fling> f = s.fling.untracked();
  if (!f || !f->curve) {
    s.settle(t);
    return;
  }
  const FlingPath& path = *f->curve;
  // The travel is over and the bounce is playing from inside the path. It moves to the overscroll
  // record, where it goes on with its own start time.
  if (path.bounce && t >= f->end_time) {
    s.fling.set(std::nullopt);
    s.offset.set(clamp_to_range(s, f->end_offset));
    s.overscroll.set(path.bounce);
    return;
  }
  // Read before settling, so that it is the overscroll of the motion being stopped.
  const std::optional<OverscrollNow> o = untracked([&] { return overscroll_at(s, t); });
  s.settle(t);
  if (o && o->amount > 0) {
    Overscroll held{o->kind, o->side, o->amount, std::nullopt, path.length, path.stretch_length};
    start_return(s, box, held, 0, t);
  }
}

void elastic_hold_overscroll(ScrollState& s, double t) {
  const std::optional<Fling> f = s.fling.untracked();
  const std::optional<Overscroll> rec = s.overscroll.untracked();
  if (!f && !rec) return;
  if (!f && rec && !rec->ret) return;
  const std::optional<OverscrollNow> o = untracked([&] { return overscroll_at(s, t); });
  double length, stretch_length;
  if (f && f->curve) {
    length = f->curve->length;
    stretch_length = f->curve->stretch_length;
  } else if (rec) {
    length = rec->length;
    stretch_length = rec->stretch_length;
  } else {
    length = stretch_length = std::max(s.viewport_length_of(), 1.0);
  }
  if (!f) {
    // The end timer of a return clears the overscroll record, so left armed it would drop the hold
    // stored below.
    s.pending_end();
    s.pending_end = [] {};
  }
  if (o && o->amount > 0) {
    // A held band stores the raw pull, so the shown amount goes back through the inverse; a later
    // drag then continues from the same place.
    const double amount = o->kind == 1 ? rubber_band_inverse(o->amount, length) : o->amount;
    s.overscroll.set(Overscroll{o->kind, o->side, amount, std::nullopt, length, stretch_length});
  } else {
    s.overscroll.set(std::nullopt);
  }
}

// For a rubber band the amount passed in must be the one that shows, not the raw pull.
void start_return(ScrollState& s, const View& box, const Overscroll& o, double velocity, double t) {
  OverscrollReturn r;
  r.start_time = t;
  r.position = o.amount;
  r.velocity = velocity;
  if (o.kind == 2)
    r.plan_stretch(o.stretch_length);
  else
    r.plan_damped();
  s.overscroll.set(Overscroll{o.kind, o.side, o.amount, r, o.length, o.stretch_length});
  schedule_end(s, box, t);
}

std::optional<OverscrollNow> overscroll_at(const ScrollState& s, double t) {
  // A path fling hides the overscroll record while it exists, so its bounce or relaxing stretch is
  // what gets read.
  if (const auto& f = s.fling.get(); f && f->curve) {
    const FlingPath& p = *f->curve;
    if (f->end_time <= t) {
      if (!p.bounce) return std::nullopt;
      return OverscrollNow{p.bounce->side, overscroll_amount_at(*p.bounce, t), p.bounce->kind};
    }
    if (p.held_stretch > 0) {
      const double h = p.held_stretch -
                       p.distance_at(f->velocity, t - f->start_time) * 4 / std::max(p.length, 1.0);
      if (h > 0) return OverscrollNow{p.held_side, h, p.kind};
    }
    return std::nullopt;
  }
  if (const auto& o = s.overscroll.get())
    return OverscrollNow{o->side, overscroll_amount_at(*o, t), o->kind};
  return std::nullopt;
}

double band_shift_at(const ScrollState& s, double t) {
  const std::optional<OverscrollNow> o = overscroll_at(s, t);
  return o && o->kind == 1 ? o->side * o->amount : 0;
}

std::pair<double, double> stretch_at(const ScrollState& s, double t) {
  const std::optional<OverscrollNow> o = overscroll_at(s, t);
  if (!o || o->kind != 2) return {0, 0};
  const double a = stretch_amount(o->amount);
  return {a * o->side, a};
}

void schedule_end(ScrollState& s, const View& box, double t) {
  (void)t;
  // The slot must hold something callable at all times, since it is called without a test; an
  // empty closure stands for no timer.
  s.pending_end();
  s.pending_end = [] {};
  if (s.view && node_alive(*s.view)) s.view->tree->mark_placing(s.view->slot);
  const std::optional<double> e = s.motion_end_untracked();
  if (!e || !node_alive(box)) return;
  box.tree->schedule_at(*e);
  ScrollState* self = &s;
  const double end = *e;
  s.pending_end = box.at(end, [self, end] {
    ScrollState& st = *self;
    st.pending_end = [] {};
    // Taken before the records are cleared, as the final offset comes from them.
    const std::optional<Fling> f = st.fling.untracked();
    const std::optional<WheelEase> w = st.wheel_ease.untracked();
    if (f || w) st.notify(end);
    st.fling.set(std::nullopt);
    st.overscroll.set(std::nullopt);
    st.wheel_ease.set(std::nullopt);
    double x = st.offset.untracked();
    if (f)
      x = clamp_to_range(st, f->end_offset);
    else if (w)
      x = clamp_to_range(st, w->base + w->distance);
    st.offset.set(x);
    st.check_pin(x);
  });
}

}  // namespace ulra
