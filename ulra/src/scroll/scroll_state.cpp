// Scroll offsets, flings, glides, pins and key actions of a scroll box.
#include "scroll/scroll_state.h"

#include <cmath>

#include "scroll/elastic.h"
#include "scroll/physics.h"
#include "signals/graph.h"

namespace ulra {

namespace {

int32_t g_next_state_id = 0;
double clampd(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

void default_hooks(ScrollState& s) {
  s.max_offset_of = [] { return std::optional<double>(); };
  s.pin_enabled = [] { return true; };
  s.end_action = [](double) { return false; };
  s.pending_end = [] {};
  s.anchor_hook = [](const View&) { return std::function<void()>([] {}); };
}

}  // namespace

double Glide::position_at(double t) const {
  if (done) return start_offset;
  double p = start_offset + (std::max(t, start_time) - start_time) * rate;
  return rate > 0 ? std::min(p, target) : std::max(p, target);
}

double WheelEase::position_at(double t) const {
  double s = t - start_time;
  if (s >= settle_time) return base + distance;
  return base + ease_toward(distance, velocity, s, time_constant);
}

std::shared_ptr<ScrollState> ScrollState::make(bool elastic, bool horizontal, int32_t list_axis) {
  auto s = std::make_shared<ScrollState>();
  s->id = ++g_next_state_id;
  s->elastic = elastic;
  s->horizontal = horizontal;
  s->list_axis = list_axis;
  default_hooks(*s);
  return s;
}

double ScrollState::max_offset() const {
  std::optional<double> m = max_offset_of ? max_offset_of() : std::nullopt;
  return m && *m > 0 ? *m : 0;
}

double ScrollState::max_offset_untracked() const {
  return untracked([&] { return max_offset(); });
}

double ScrollState::floor() const {
  if (pinned.get()) {
    std::optional<double> p = pin.get();
    if (p && pin_enabled()) {
      double f = std::min(*p, max_offset());
      return f < 0 ? 0 : f;
    }
  }
  return 0;
}

double ScrollState::offset_at(double t) const {
  double hi = max_offset(), lo = floor(), e;
  if (const auto& g = glide.get()) {
    e = g->position_at(t);
  } else if (const auto& f = fling.get()) {
    e = t >= f->end_time ? f->end_offset
        : f->curve       ? fling_position_at(*f, t)
                         : friction_glide(f->start_offset, f->velocity, t - f->start_time);
  } else if (const auto& w = wheel_ease.get()) {
    e = w->position_at(t);
  } else {
    e = offset.get();
  }
  return std::max(lo, std::min(e, hi));
}

std::optional<double> ScrollState::motion_end() const {
  if (const auto& g = glide.get()) {
    if (g->done) return std::nullopt;
    return g->end_time;
  }
  if (const auto& f = fling.get()) {
    // A fling that runs into an end moves on as the bounce's return.
    if (f->curve && f->curve->bounce && f->curve->bounce->ret)
      return std::max(f->end_time, f->curve->bounce->ret->end_time);
    return f->end_time;
  }
  std::optional<double> end;
  if (const auto& w = wheel_ease.get()) end = w->start_time + w->settle_time;
  if (const auto& o = overscroll.get(); o && o->ret)
    end = end ? std::max(*end, o->ret->end_time) : o->ret->end_time;
  if (overscroll_end) end = end ? std::max(*end, *overscroll_end) : *overscroll_end;
  return end;
}

double ScrollState::motion_end_time() const {
  if (const auto& f = fling.get()) return f->end_time;
  if (const auto& g = glide.get(); g && !g->done) return g->end_time;
  return -1e9;
}

std::optional<double> ScrollState::motion_end_untracked() const {
  return untracked([&] { return motion_end(); });
}

bool ScrollState::moving(double t) const {
  std::optional<double> end = motion_end_untracked();
  return end && *end > t;
}

double ScrollState::untracked_offset(double t) const {
  return untracked([&] { return offset_at(t); });
}

void ScrollState::refresh_pin(double t) {
  pin_blocked = false;
  const double x = untracked_offset(t);
  check_pin(x);
  const double f = untracked([&] { return floor(); });
  at_pin = f > 0 && x <= f + 0.5;
}

void ScrollState::notify(double t) {
  for (auto& [key, fn] : listeners) fn(t);
  if (view && node_alive(*view)) {
    view->tree->mark_placing(view->slot);
    view->tree->scroll_moved(view->slot);
  }
}

void ScrollState::check_pin(double x) {
  std::optional<double> p = pin.untracked();
  if (!p) return;
  if (x < *p - 0.5)
    pin_blocked = false;
  else if (!pin_blocked)
    pinned.set(true);
}

void ScrollState::unpin() {
  at_pin = false;
  pin_blocked = true;
  pinned.set(false);
}

double ScrollState::settle(double t, std::source_location label) {
  double b = untracked([&] { return offset_at(t); });
  if (auto g = glide.untracked()) {
    glide.set(std::nullopt, label);
    offset.set(b, label);
    if (!g->done) notify(t);
  }
  if (wheel_ease.untracked()) wheel_ease.set(std::nullopt, label);
  if (auto f = fling.untracked()) {
    fling.set(std::nullopt, label);
    offset.set(b, label);
    if (t < f->end_time) notify(t);
  }
  offset.set(b, label);
  check_pin(b);
  return b;
}

bool ScrollState::scroll_by(double t, double delta, std::source_location label) {
  double c = settle(t, label);
  double lo = untracked([&] { return floor(); }), hi = max_offset_untracked();
  double h = std::max(lo, std::min(c + delta, hi));
  offset.set(h, label);
  check_pin(h);
  if (h == c) return false;
  notify(t);
  return true;
}

void ScrollState::scroll_to(double t, double target, std::source_location label) {
  double c = settle(t, label);
  double lo = untracked([&] { return floor(); }), hi = max_offset_untracked();
  if (target < lo - 0.5) unpin();
  target = std::max(0.0, std::min(target, hi));
  offset.set(target, label);
  if (target != c) notify(t);
}

void ScrollState::start_fling(const View& on, double t) {
  double a = settle(t);
  double v = release_velocity;
  // One rule for every fling of the framework: 0.02 px per ms or faster starts one.
  if (std::fabs(v) < 0.02) return;
  double hi = max_offset_untracked(), lo = untracked([&] { return floor(); });
  const double k = std::log(0.996);
  double t_stop = std::log(0.02 / std::fabs(v)) / k;
  double edge = v > 0 ? hi : lo;
  double o = (edge - a) * k / v + 1;
  double t_edge = o > 0 ? std::log(o) / k : 1e300;
  double end, duration;
  if (t_stop > t_edge) {
    end = edge;
    duration = t_edge;
  } else {
    end = clampd(friction_glide(a, v, t_stop), lo, hi);
    duration = t_stop;
  }
  // A release at exactly the least speed flings for no time; at an edge it heads for, none.
  if (!(duration > 0) && !(duration == 0 && t_stop <= t_edge)) return;
  double end_time = std::ceil(duration) + t;
  fling.set(Fling{a, v, t, end_time, end, edge, std::nullopt});
  notify(t);
  if (!node_alive(on)) return;
  on.tree->schedule_at(end_time);
  ScrollState* self = this;
  pending_end = on.at(end_time, [self, end_time, end] {
    self->pending_end = [] {};
    self->notify(end_time);
    self->fling.set(std::nullopt);
    double lo2 = untracked([&] { return self->floor(); }), hi2 = self->max_offset_untracked();
    double x = clampd(end, lo2, hi2);
    self->offset.set(x);
    self->check_pin(x);
  });
}

void ScrollState::start_glide(const View& on, const Glide& g, double from, double t,
                              double target) {
  pending_end();
  pending_end = [] {};
  double end = std::ceil(std::max(0.0, (target - from) / g.rate)) + t;
  if (t >= end) {
    glide.set(Glide{target, g.rate, t, target, t, true});
    if (!g.done) notify(t);
    return;
  }
  glide.set(Glide{from, g.rate, t, target, end, false});
  notify(t);
  if (!node_alive(on)) return;
  on.tree->schedule_at(end);
  ScrollState* self = this;
  pending_end = on.at(end, [self, end] {
    self->pending_end = [] {};
    self->notify(end);
    if (auto cur = self->glide.untracked())
      self->glide.set(Glide{cur->target, cur->rate, end, cur->target, end, true});
  });
}

void ScrollState::aim_glide(const View& on, double t) {
  std::optional<Glide> g = glide.untracked();
  if (!g) return;
  const double lo = untracked([&] { return floor(); });
  const double hi = std::max(lo, max_offset_untracked());
  const double p = std::clamp(g->position_at(t), lo, hi);
  start_glide(on, *g, p, t, g->rate > 0 ? hi : lo);
}

void ScrollState::set_autoscroll(double rate) {
  if (!view) return;
  const View on = *view;
  untracked([&] {
    const double t = on.tree_now();
    const double c = settle(t);
    if (rate == 0) return;
    const double d = rate > 0 ? max_offset() : floor();
    glide.set(Glide{c, rate, t, d, t, false});
    aim_glide(on, t);
  });
}

void ScrollState::box_gone(double t) {
  pending_end();
  // Freeze what shows now, then let go of every motion: a state that keeps a frozen fling,
  // glide or wheel ease would count as moving in the next box it is handed to.
  double b = untracked([&] { return offset_at(t); });
  fling.set(std::nullopt);
  glide.set(std::nullopt);
  wheel_ease.set(std::nullopt);
  overscroll.set(std::nullopt);
  overscroll_end.reset();
  offset.set(b);
  default_hooks(*this);
  at_end.reset();
  sizes.set(std::nullopt);
  view.reset();
}

bool ScrollState::key_action(double t, const std::string& name) {
  auto s = sizes.untracked();
  double page = page_step(s ? s->height : 0);
  if (name == "scroll.page_down") {
    scroll_by(t, page);
  } else if (name == "scroll.page_up") {
    scroll_by(t, -page);
  } else if (name == "scroll.line_down") {
    scroll_by(t, 40);
  } else if (name == "scroll.line_up") {
    scroll_by(t, -40);
  } else if (name == "scroll.top") {
    scroll_to(t, untracked([&] { return floor(); }));
  } else if (name == "scroll.foot") {
    if (!end_action(t)) scroll_to(t, max_offset_untracked());
  } else {
    return false;
  }
  return true;
}

}  // namespace ulra
