// The overlay bar of a view-tree scroll box, built from a layer, a thumb holder and the thumb.
#include <algorithm>

#include "scroll/scroll_box.h"
#include "signals/graph.h"
#include "view/binding.h"
#include "view/offset.h"
#include "view/tree_hooks.h"
#include "view/watches.h"

namespace ulra {

namespace {

// What the bar's bindings share: the box, its state, the look and fade, and the track's
// metrics as the last measure left them.
struct BarCells {
  View box;
  std::weak_ptr<ScrollState> state;
  BarLook look;
  std::shared_ptr<ViewBarFade> fade;
  double floor{0};
  BarInsets insets;
  int32_t axis{0};
  TrackMetrics metrics;
};

// Tracked: the box's sizes and reach, so readers follow a new layout of the box, and the
// fade's phase: the rounded ancestor the corners come from may be laid frames after the box
// last changed size, so the track is measured again as the bar comes in.
TrackMetrics measure(BarCells& c, const ScrollState& s) {
  (void)s.sizes.get();
  (void)c.fade->phase.get();
  TrackInputs in;
  in.outer = bar_box_outer(s, c.box);
  in.axis = c.axis;
  in.max_offset = s.max_offset();
  in.floor = c.floor;
  in.insets = c.insets ? c.insets() : std::pair<double, double>{0, 0};
  if (in.outer) in.corners = corner_insets(c.box, c.axis);
  c.metrics = measure_track(c.look, in);
  return c.metrics;
}

}  // namespace

void add_scroll_bar(View box, const std::shared_ptr<ScrollState>& state, const BarLook& look,
                    const std::shared_ptr<ViewBarFade>& fade, double floor, BarInsets insets) {
  if (!node_alive(box) || !state || !fade) return;
  auto c = std::make_shared<BarCells>();
  c->box = box;
  c->state = state;
  c->look = look;
  c->fade = fade;
  c->floor = floor;
  c->insets = std::move(insets);
  c->axis = state->horizontal ? 1 : 0;
  Tree* tp = box.tree;
  const bool vertical = c->axis == 0;

  box.child([c, tp, vertical](View layer) {
    set_over(layer, true);
    // The pointer in the zone along the box's edge brings the bar in and holds it.
    std::function<void()> stop;
    layer.owns([&] {
      stop = make_value_watch<bool>(
          *tp,
          [c] {
            std::shared_ptr<ScrollState> s = c->state.lock();
            if (!s || !c->look.shown()) return false;
            const double zone = s->max_offset() > 1 ? c->look.zone : 0;
            return pointer_in_bar_zone(c->box, zone, c->axis);
          },
          [c](const bool& in) {
            const double now = c->box.tree_now();
            if (in) {
              c->fade->note_activity(c->look, c->box, now, false, false);
              c->fade->hovered.set(true);
              c->fade->refresh(c->look, c->box);
            } else if (c->fade->hovered.untracked()) {
              c->fade->hovered.set(false);
              c->fade->left_at.set(now);
              c->fade->refresh(c->look, c->box);
            }
          },
          layer.slot);
    });
    layer.on_gone(stop);

    layer.child([c, tp, vertical](View holder) {
      const BarLook& look = c->look;
      const double across = look.thickness + 2 * look.hit_margin;
      // Laid once for offset 0; the holder is only moved while the box scrolls.
      auto along = [c] {
        std::shared_ptr<ScrollState> s = c->state.lock();
        if (!s) return 0.0;
        return measure(*c, *s).thumb_at(c->look, 0).length + 2 * c->look.hit_margin;
      };
      set_over(holder, true, 0, std::array<std::optional<double>, 4>{0.0, 0.0, {}, {}});
      if (vertical) {
        set_width(holder, std::optional<double>(across));
        set_height(holder, Live<std::optional<double>>::by([along] { return along(); }));
      } else {
        set_height(holder, std::optional<double>(across));
        set_width(holder, Live<std::optional<double>>::by([along] { return along(); }));
      }
      const int32_t box_slot = c->box.slot;
      const NodeId holder_id = holder.id();
      tp->scroll_bars[holder.slot] = holder_id;
      holder.on_gone([tp, holder_id] {
        // A later holder may have the slot by now; its entry stays.
        auto it = tp->scroll_bars.find(holder_id.slot);
        if (it != tp->scroll_bars.end() && it->second == holder_id) tp->scroll_bars.erase(it);
      });
      set_scroll_mover(*tp, holder.slot, box_slot, [c, vertical](double t) {
        std::shared_ptr<ScrollState> s = c->state.lock();
        const double d = s ? thumb_displacement(c->metrics, c->look, *s, t) : 0;
        return vertical ? Point{0, d} : Point{d, 0};
      });
      set_offset(
          holder, Live<Point>::by([c, tp, vertical] {
            std::shared_ptr<ScrollState> s = c->state.lock();
            if (!s) return Point{};
            const TrackMetrics m = measure(*c, *s);
            const ThumbGeometry g = m.thumb_at(c->look, 0);
            const std::optional<std::pair<double, double>> outer = bar_box_outer(*s, c->box);
            const double ow = outer ? outer->first : 0, oh = outer ? outer->second : 0;
            // Subscribe to the motion the displacement follows.
            const double now = tp->now();
            const double t = s->moving(now) ? tp->time_tick() : 0;
            (void)s->offset_at(t);
            const double d = thumb_displacement(m, c->look, *s, now);
            const BarLook& l = c->look;
            if (vertical)
              return Point{ow - l.margin - l.thickness - l.hit_margin,
                           g.position - l.hit_margin + d};
            return Point{g.position - l.hit_margin + d, oh - l.margin - l.thickness - l.hit_margin};
          }));
      set_presses(holder, Live<bool>::by([c] {
                    std::shared_ptr<ScrollState> s = c->state.lock();
                    return s && c->look.shown() && s->max_offset() > 1 && c->fade->phase.get() != 0;
                  }));
      auto last = std::make_shared<double>(0);
      holder.on_drag([c, tp, last, vertical](const DragEvent& e) {
        std::shared_ptr<ScrollState> s = c->state.lock();
        if (!s || !node_alive(c->box)) return;
        const int32_t kind = e.phase == DragEvent::Down ? 0 : e.phase == DragEvent::Move ? 1 : 2;
        if (kind == 0) {
          // The user takes over: a pending bring-into-view of the box is dropped.
          std::erase_if(tp->reveal_requests, [&](const auto& r) { return r.first == c->box.slot; });
        }
        const double scale = tp->rect_of(c->box.slot, false).scale;
        const TrackMetrics m = untracked([&] { return measure(*c, *s); });
        thumb_drag_step(*c->fade, c->look, c->box, *s, m, kind, e.time,
                        vertical ? e.window_y : e.window_x, *last, scale);
      });

      holder.child([c, vertical, holder](View thumb) {
        const BarLook& look = c->look;
        auto length = [c] {
          std::shared_ptr<ScrollState> s = c->state.lock();
          return std::optional<double>(s ? measure(*c, *s).thumb_at(c->look, 0).length : 0.0);
        };
        if (vertical) {
          set_width(thumb, std::optional<double>(look.thickness));
          set_height(thumb, Live<std::optional<double>>::by(length));
        } else {
          set_height(thumb, std::optional<double>(look.thickness));
          set_width(thumb, Live<std::optional<double>>::by(length));
        }
        set_offset(thumb, Point{look.hit_margin, look.hit_margin});
        set_radius(thumb, look.thickness * 0.5);
        set_ground(thumb, Live<uint32_t>::by([c, holder] {
                     const bool active = c->fade->dragging.get() || holder.hovered() != 0;
                     const std::function<uint32_t()>& colour =
                         active ? c->look.active_colour : c->look.idle_colour;
                     return colour ? colour() : 0u;
                   }));
        set_alpha(thumb, Live<double>::by([c] {
                    std::shared_ptr<ScrollState> s = c->state.lock();
                    return s ? thumb_opacity(*c->fade, c->look, *s, c->box) : 0.0;
                  }));
      });
    });
  });
}

}  // namespace ulra
