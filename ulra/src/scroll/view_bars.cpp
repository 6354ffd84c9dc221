// The view tree's overlay scroll bars: fade, track and thumb, corner insets and edge zone.
#include "scroll/view_bars.h"

#include <algorithm>
#include <cmath>

#include "motion/motion.h"
#include "signals/graph.h"
#include "style/current_theme.h"
#include "view/tree_hooks.h"
#include "window/pointer_kind.h"

namespace ulra {

namespace {
constexpr double kNever = 1e300;
double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
// The current theme's text colour with its alpha scaled by `share`, to the nearest byte.
uint32_t text_colour_at(double share) {
  const uint32_t ink = current_theme().fg;
  // Alpha is the low byte. An alpha of 255 becomes 66 at a share of 0.26 and 115 at 0.45.
  const uint32_t alpha = static_cast<uint32_t>(std::floor(double(ink & 0xffu) * share + 0.5));
  return (ink & 0xffffff00u) | std::min(alpha, 0xffu);
}
}  // namespace

BarLook default_bar_look() {
  BarLook look;
  look.shown = [] { return pointer_is_mouse(); };
  look.idle_colour = [] { return text_colour_at(0.26); };
  look.active_colour = [] { return text_colour_at(0.45); };
  look.easing = [](double x) { return easing_value(1, clamp01(x)); };
  return look;
}

std::shared_ptr<ViewBarFade> ViewBarFade::make(std::function<double()> last_moved) {
  auto f = std::make_shared<ViewBarFade>();
  // An empty function is replaced, because `hide_time` calls it without a check.
  f->last_moved = last_moved ? std::move(last_moved) : [] { return -1e9; };
  return f;
}

double ViewBarFade::hide_time(const BarLook& look) const {
  if (hovered.get() || dragging.get()) return kNever;
  // The latest of the four times starts the hold: with the last one at 5000 and a hold of 900,
  // hiding begins at 5900.
  return std::max({noted_at, last_moved(), left_at.get(), released_at.get()}) + look.hold_ms;
}

double ViewBarFade::opacity_at(const BarLook& look, double t) const {
  const double h = hide_time(look);
  const double from = shown_from.get(), at = shown_at.get();
  auto fade_in = [&](double u) {
    return from + (1 - from) * look.easing(clamp01((u - at) / look.fade_ms));
  };
  if (h > t) return fade_in(t);
  // The fade-out scales the level reached at h, so a bar that had not fully appeared fades from
  // where it was, without a jump.
  return (1 - look.easing(clamp01((t - h) / look.fade_ms))) * fade_in(h);
}

void ViewBarFade::note_activity(const BarLook& look, const View& box, double t, bool counts,
                                bool quiet) {
  untracked([&] {
    const int32_t p = phase.get();
    const double h = hide_time(look);
    const bool skip = counts && quiet && (p == 1 || p == 2) && t < h;
    if (t >= h) {
      // The opacity must be taken before `shown_at` moves, as it depends on the old value. A bar
      // caught at 0.5 on its way out then fades in from 0.5.
      shown_from.set(opacity_at(look, t));
      shown_at.set(t);
    }
    if (counts) noted_at = t;
    // Skipping leaves the old timer in place; when it fires, `refresh` finds the later hide time
    // and sets a new one.
    if (!skip) refresh(look, box);
    return 0;
  });
}

void ViewBarFade::refresh(const BarLook& look, const View& box) {
  // Cancels the earlier timer, so at most one is pending per fade.
  pending_wake();
  pending_wake = [] {};
  untracked([&] {
    const double now = box.tree_now();
    const double in_end = shown_at.get() + look.fade_ms;
    const double h = hide_time(look);
    int32_t p = 0;
    std::optional<double> wake;
    // With `shown_at` 1000, last activity 1500, hold 900 and fade 200, the phase is 1 until 1200,
    // 2 until 2400, 3 until 2600, then 0.
    if (now < in_end) {
      p = shown_at.get() < -1e8 ? 0 : 1;
      wake = in_end;
    } else if (now < h) {
      p = 2;
      // A hovered or held bar gets no timer; ending that state has to call `refresh` again, as the
      // end of a drag does.
      if (h < 1e299) wake = h;
    } else if (now < h + look.fade_ms) {
      p = 3;
      wake = h + look.fade_ms;
    }
    phase.set(p);
    if (wake && node_alive(box)) {
      // The look and the fade outlive the timer: the box owns both.
      ViewBarFade* self = this;
      BarLook kept = look;
      pending_wake = box.at(*wake, [self, kept, box] { self->refresh(kept, box); });
    }
    return 0;
  });
}

double thumb_opacity(const ViewBarFade& fade, const BarLook& look, const ScrollState& s,
                     const View& box) {
  if (!look.shown() || !(s.max_offset() > 1)) return 0;
  const int32_t p = fade.phase.get();
  if (p == 1 || p == 3) return fade.opacity_at(look, box.tree->time_tick());
  if (p == 2) {
    const double h = fade.hide_time(look);
    // Lets the fade-out begin once the hide time is reached, even if the timer has not yet moved
    // the phase to 3.
    if (h < 1e299 && box.reached(h)) return fade.opacity_at(look, box.tree->time_tick());
    return fade.opacity_at(look, fade.shown_at.untracked() + look.fade_ms);
  }
  return 0;
}

ThumbGeometry TrackMetrics::thumb_at(const BarLook& look, double x) const {
  const double usable = track - 2 * inset, full = content - 2 * inset;
  double lead_used = lead, span = usable - lead - trail;
  // On a track too short for two least thumbs, the end spaces are given up for the thumb.
  if (2 * look.min_thumb > span) {
    lead_used = 0;
    span = usable;
  }
  ThumbGeometry g;
  // With track 400, content 1600, margin 2 and no insets, the length is 400 * 400 / 1600 - 4 = 96
  // and the travel 300. Offset 600 is half of 1200, so the position is 152, and one px of thumb
  // stands for 4 px of content.
  g.length =
      std::max(0.0, std::min(span, std::max(look.min_thumb, span * usable / std::max(full, 1.0))) -
                        2 * look.margin);
  const double travel = span - 2 * look.margin - g.length;
  const double fraction = full > usable ? clamp01(x / (full - usable)) : 0;
  g.position = lead_used + inset + look.margin + fraction * travel;
  g.ratio = (full - usable) / std::max(travel, 1.0);
  return g;
}

TrackMetrics measure_track(const BarLook& look, const TrackInputs& in) {
  TrackMetrics m;
  if (!in.outer) {
    m.content = in.max_offset;
    if (in.axis == 0) {
      m.lead = std::max(in.insets.first, 0.0);
      m.trail = std::max(in.insets.second, 0.0);
    }
    return m;
  }
  const auto [w, h] = *in.outer;
  if (in.axis == 0) {
    m.track = h;
    m.content = in.max_offset + h;
    m.lead = std::max(in.insets.first, in.corners.first);
    m.trail = std::max(in.insets.second, in.corners.second);
  } else {
    m.track = w;
    m.content = in.max_offset + w;
    // Both ends share one inset, capped so that two least thumbs still fit: a width of 100 with a
    // least thumb of 28 allows 22.
    m.inset = std::clamp(std::max({in.floor, in.corners.first, in.corners.second}), 0.0,
                         std::max(0.0, w * 0.5 - look.min_thumb));
  }
  return m;
}

std::optional<std::pair<double, double>> bar_box_outer(const ScrollState& s, const View& box) {
  const std::optional<ScrollSizes> inner = s.sizes.untracked();
  if (!inner || !node_alive(box)) return std::nullopt;
  const LayoutStyle& st = box.tree->node(box.slot).layout.style;
  // Paddings in other units count as 0.
  auto pt = [](const StyleLength& l) { return l.unit == 1 ? l.value : 0.0; };
  return std::pair<double, double>{inner->width + pt(st.padding_left) + pt(st.padding_right),
                                   inner->height + pt(st.padding_top) + pt(st.padding_bottom)};
}

std::pair<double, double> corner_insets(const View& box, int32_t axis) {
  if (!node_alive(box)) return {0, 0};
  Tree& t = *box.tree;
  double sx = 0, sy = 0;
  // Climbs from the box itself to the nearest rounded clipping node, summing the box's position
  // within it on the way.
  for (int32_t a = box.slot; a >= 0; a = t.node(a).parent) {
    const Node& n = t.node(a);
    // Inside content that moves at paint time the corners move too.
    if (a != box.slot && scroll_mover_of(t, NodeId{a, n.generation}) >= 0) return {0, 0};
    if (n.transparent) continue;
    const double r = n.paint.radius;
    if (!(n.clips && r > 0)) {
      sx += n.layout.x;
      sy += n.layout.y;
      continue;
    }
    const Node& b = t.node(box.slot);
    const double right_gap = n.layout.width - sx - b.layout.width;
    const double bottom_gap = n.layout.height - sy - b.layout.height;
    double start = 0, end = 0;
    if (axis == 0) {
      // The corner matters only if the bar's edge lies within the radius. With radius 16 and gaps
      // of 6 at the top and right, the start keeps 10 free; a right gap of 20 needs nothing.
      if (r > right_gap) start = r - sy;
      if (r > right_gap) end = r - bottom_gap;
    } else {
      if (r > bottom_gap) start = r - sx;
      if (r > bottom_gap) end = r - right_gap;
    }
    return {std::max(start, 0.0), std::max(end, 0.0)};
  }
  return {0, 0};
}

bool pointer_in_bar_zone(const View& box, double zone, int32_t axis) {
  if (!node_alive(box)) return false;
  Tree& t = *box.tree;
  Node& n = t.node(box.slot);
  const bool along_bottom = axis == 1;
  // The zone is stored on the node, so a changed one asks for a frame and marks the pointer as
  // moved.
  if (n.edge_zone_width != zone || n.edge_zone_vertical != along_bottom) {
    n.edge_zone_width = zone;
    n.edge_zone_vertical = along_bottom;
    t.pointer_moved = true;
    t.schedule_frame();
  }
  // The signal is made on first use, starting from where the pointer is now, and the box joins the
  // watchers once.
  if (!n.edge_zone) {
    std::optional<int32_t> under = untracked([&] { return t.edge_zone_under_pointer(); });
    n.edge_zone.emplace(under && *under == box.slot ? 1 : 0);
    t.edge_zone_watchers.push_back(box.id());
  }
  return zone > 0 && t.node(box.slot).edge_zone->get() != 0;
}

double thumb_displacement(const TrackMetrics& metrics, const BarLook& look, const ScrollState& s,
                          double t) {
  // At rest the offset is asked for at the fixed time 0, so the result does not follow t.
  const double x = s.moving(t) ? s.untracked_offset(t) : s.untracked_offset(0);
  return metrics.thumb_at(look, x).position - metrics.thumb_at(look, 0).position;
}

void thumb_drag_step(ViewBarFade& fade, const BarLook& look, const View& box, ScrollState& s,
                     const TrackMetrics& metrics, int32_t kind, double t, double coordinate,
                     double& last, double scale) {
  if (kind == 0) {
    // Must come before `dragging` is set: a held bar has no hide time, so a hidden one would not
    // start its fade-in.
    fade.note_activity(look, box, t, false, false);
    fade.dragging.set(true);
    fade.refresh(look, box);
    last = coordinate;
    s.settle(t);
    return;
  }
  if (kind == 1) {
    const double k = scale > 0 ? scale : 1;
    const double r = metrics.thumb_at(look, s.untracked_offset(t)).ratio;
    // A pointer move of 30 at scale 1.5 is 20 px of thumb, which at ratio 4 scrolls 80.
    s.scroll_by(t, (coordinate - last) / k * r);
    last = coordinate;
    return;
  }
  fade.dragging.set(false);
  // Set before the refresh, so that the hold counts from the release and not from an older event.
  fade.released_at.set(t);
  fade.refresh(look, box);
}

}  // namespace ulra
