/*
 * Turns a record with glass into instances: a captured pane, or a plain box while glass is off,
 * plus its shadow. Liquid panes can be painted ahead by a walk over the subtree; a nonzero
 * liquid_pass then makes the later paint of each such record leave out both pane and shadow.
 * Notches and captures refer to the instance pushed last, so the order of the calls matters.
 */
#include "walk/entry_glass.h"

#include "walk/record_walk.h"

namespace ulra {

namespace {

void set_notch_from_record(InstanceArray& window, const UiNode& entry) {
  const UiNode::Drawn& d = entry.drawn;
  if (d.radius > 0 && window.count > 0) set_last_notch(window, d.notch[0], d.notch[1], d.notch[2]);
}

}  // namespace

std::array<double, 3> glass_ink_target(const InstanceArray& instances) {
  return {instances.glass.centre_x, instances.glass.centre_y, instances.glass.size};
}
void set_glass_ink_target(InstanceArray& instances, const std::array<double, 3>& target) {
  instances.glass.centre_x = target[0];
  instances.glass.centre_y = target[1];
  instances.glass.size = target[2];
}

// A negative shadow_dy stands for an offset derived from the blur: a blur of 20 moves the shadow
// down by 7.
void paint_entry_shadow(InstanceArray& window, const UiNode& entry, double opacity, bool outside) {
  const UiNode::Drawn& d = entry.drawn;
  const double dy = d.shadow_dy >= 0 ? d.shadow_dy : 0.35 * d.shadow_blur;
  push_inst(window, entry.x, entry.y + dy, entry.laid_width, entry.laid_height, d.radius, 2, 0,
            d.shadow_blur, d.shadow_colour, opacity, outside ? 1 : 0, dy, 0, 0);
  apply_box_corners(window, entry);
}

void paint_entry_pane(InstanceArray& window, const UiNode& entry, const GlassSpec& spec,
                      double opacity) {
  push_glass(window, entry.x, entry.y, entry.laid_width, entry.laid_height, entry.drawn.radius,
             spec, opacity);
  // Merged liquid panes take one outline, which the renderer rounds itself.
  if (!(spec.liquid && spec.extra[2] > 0)) apply_box_corners(window, entry);
  // The capture is given the index of the last instance, so nothing may be pushed between the pane
  // and this call.
  glass_capture(window, window.count - 1, spec.liquid, spec.group);
}

// The entry itself is not painted and its own opacity is not read, so the caller passes a value
// that already includes it. Opacities multiply on the way down: 0.5 within 0.5 paints at 0.25.
void paint_liquid_panes(WindowTree& tree, InstanceArray& window, int32_t entry, double opacity) {
  for (int32_t c = tree.node(entry).first_child; c >= 0; c = tree.node(c).next_sibling) {
    const UiNode& child = tree.node(c);
    const double a = opacity * child.drawn.opacity;
    if (a <= 0.002) continue;
    if (child.drawn.glass && child.drawn.glass->liquid)
      paint_entry_pane(window, child, *child.drawn.glass, a);
    paint_liquid_panes(tree, window, c, a);
  }
}

void paint_entry_glass(InstanceArray& window, const UiNode& entry, const GlassSpec& spec,
                       double opacity) {
  const bool shadow = entry.drawn.shadow_blur > 0;
  if (window.glass.glass_off) {
    // A plain box lets the whole shadow show, so it goes beneath.
    if (shadow) paint_entry_shadow(window, entry, opacity, false);
    push_box(window, entry.x, entry.y, entry.laid_width, entry.laid_height, entry.drawn.radius,
             spec.fallback, 0, 0, opacity);
    set_notch_from_record(window, entry);
    apply_box_corners(window, entry);
    return;
  }
  // Panes the liquid pre-pass drew are not drawn again.
  if (spec.liquid && window.glass.liquid_pass != 0) return;
  paint_entry_pane(window, entry, spec, opacity);
  // The notch goes on the last instance, so it is set before the shadow is pushed; afterwards it
  // would land on the shadow.
  if (!spec.liquid) set_notch_from_record(window, entry);
  // Pushed after the pane, the shadow is limited to the outside of the box so that it does not
  // cover the glass.
  if (shadow) paint_entry_shadow(window, entry, opacity, true);
}

}  // namespace ulra
