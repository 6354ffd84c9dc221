// The picked stretch in clip mode: a light tint between the in and out points and, at each
// point, a thin full-height bar with a rounded grip. Dragging them is the strip's work.
#include "rovel/views/band_builders.h"

#include "motion/motion.h"
#include "rovel/model/app_state.h"
#include "rovel/model/player_state.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/timeline.h"
#include "rovel/views/band_geometry.h"
#include "rovel/views/timeline_view.h"
#include "signals/graph.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/tree.h"

#include <memory>

namespace rovel {

namespace {

// Pins a box to its parent's left and top edges and leaves the other two sides open. The tint,
// bars and grips all start from this corner and reach their place through a paint offset.
std::array<std::optional<double>, 4> at_corner() { return {0.0, 0.0, std::nullopt, std::nullopt}; }

}  // namespace

// The layer stays on the strip, while its content depends on clip mode through the show condition.
// The width getter is captured by value because the bindings call it long after this function has
// returned.
void band_clip_handles(const ulra::View& strip, const WidthGetter& width) {
  strip.child([&](ulra::View layer) {
    ulra::set_over(layer, true, 1, at_corner());
    // The layer lies over the strip, so it must let presses through: the strip itself turns them
    // into drags of the two points.
    ulra::set_presses(layer, false);
    ulra::show(
        layer, [] { return clip_mode().get(); },
        [width](ulra::View shown) {
          ulra::set_over(shown, true, 1, at_corner());
          ulra::set_presses(shown, false);
          auto fade = std::make_shared<ulra::Motion>(0.0);
          // Reduced motion shortens the fade from 160 to 1 instead of skipping it, so both cases
          // run through the same path and end at full opacity.
          fade->go(1.0, ulra::Way::curve(reduced_motion() ? 1 : 160, 1, 0), shown.tree_now());
          // The binding's copy of the shared pointer keeps the motion alive after this builder
          // ends.
          ulra::set_alpha(
              shown, ulra::Live<double>::by([fade, shown] { return fade->value_on(shown).first; }));
          // Worked out once for the tint, both bars and both grips, so they agree on the same
          // positions. It reads the width and both clip points, and a change to one of them moves
          // the whole set.
          auto places = std::make_shared<ulra::Computed<ClipHandles>>([shown, width] {
            double w = width();
            return clip_handles_of(band_x_of(shown, clip_in().get(), w),
                                   band_x_of(shown, clip_out().get(), w), w);
          });
          shown.child([&](ulra::View tint) {
            ulra::set_over(tint, true, 1, at_corner());
            ulra::set_height(tint, std::optional<double>(kStripHeight));
            ulra::set_ground(tint, ulra::Live<std::uint32_t>::by(
                                       [] { return theme_color(0xedeef033u, 0x17181b1fu); }));
            ulra::set_width(tint, ulra::Live<std::optional<double>>::by([places] {
                              return std::optional<double>(places->get().tint.w);
                            }));
            // Position goes through the paint offset and not the layout; only the tint's width is
            // a layout value.
            ulra::set_drawn_off(tint, ulra::Live<ulra::Point>::by([places] {
                                  return ulra::Point{places->get().tint.x, 0};
                                }),
                                0);
          });
          // The index picks the same entry of shown and hx, which ties a bar and its grip to one
          // point.
          for (int i = 0; i < 2; ++i) {
            // Bar and grip share this value, so they vanish together. A hidden handle stays in the
            // tree at zero opacity and can return without being rebuilt.
            auto alpha =
                ulra::Live<double>::by([places, i] { return places->get().shown[i] ? 1.0 : 0.0; });
            shown.child([&](ulra::View bar) {
              ulra::set_over(bar, true, 1, at_corner());
              ulra::set_width(bar, std::optional<double>(kHandleBarWidth));
              ulra::set_height(bar, std::optional<double>(kStripHeight));
              ulra::set_ground(bar, ulra::Live<std::uint32_t>::by([] { return color_text(); }));
              ulra::set_alpha(bar, alpha);
              // The bar starts 1 px left of its point: with hx at 120 its left edge is at 119.
              ulra::set_drawn_off(bar, ulra::Live<ulra::Point>::by([places, i] {
                                    return ulra::Point{places->get().hx[i] - 1, 0};
                                  }),
                                  0);
            });
            shown.child([&](ulra::View grip) {
              ulra::set_over(grip, true, 1, at_corner());
              ulra::set_width(grip, std::optional<double>(kGripWidth));
              ulra::set_height(grip, std::optional<double>(kGripHeight));
              ulra::set_radius(grip, 4.0);
              ulra::set_ground(grip, ulra::Live<std::uint32_t>::by([] { return color_text(); }));
              // The grip has the same ground colour as the bar, so this edge is what sets it
              // apart.
              ulra::set_edge(grip, ulra::Live<ulra::Edge>::by([] {
                               return ulra::Edge{1.0, theme_color(0x00000066u, 0xffffff99u)};
                             }));
              ulra::set_alpha(grip, alpha);
              // With hx at 120 the grip starts at 116, 3 px left of the bar's edge.
              ulra::set_drawn_off(grip, ulra::Live<ulra::Point>::by([places, i] {
                                    return ulra::Point{places->get().hx[i] - 4, kGripTop};
                                  }),
                                  0);
            });
          }
        });
  });
}

}  // namespace rovel
