// The fade of a scroll bar: in, held and out.
#include <algorithm>
#include <limits>

#include "motion/motion.h"
#include "scroll/bars.h"
#include "window/pointer_kind.h"

namespace ulra {

namespace {
double eased(double x) { return easing_value(1, std::clamp(x, 0.0, 1.0)); }
}  // namespace

double BarFade::hold_end(double last_motion) const {
  if (hovered || dragging) return std::numeric_limits<double>::infinity();
  return std::max({last_motion, left_at, released_at}) + kHoldMs;
}

// The fade out starts from peak, the opacity reached when the hold ended, so a bar whose fade in
// was cut short does not jump to full first.
double BarFade::opacity(double now, double last_motion) const {
  if (!pointer_is_mouse()) return 0;
  double h = hold_end(last_motion);
  if (now < h) return shown_from + (1 - shown_from) * eased((now - shown_at) / kFadeMs);
  double peak = shown_from + (1 - shown_from) * eased((h - shown_at) / kFadeMs);
  return peak * (1 - eased((now - h) / kFadeMs));
}

// Motion during the hold leaves the fade in alone. Later motion restarts it from the present
// opacity, which has to be read before shown_at changes.
void BarFade::note_motion(double now, double last_motion) {
  if (now < hold_end(last_motion)) return;
  shown_from = opacity(now, last_motion);
  shown_at = now;
}

// A hovered or dragged bar needs frames only until its fade in ends; -1 means nothing is left to
// animate.
double BarFade::busy_until(double now, double last_motion) const {
  if (!pointer_is_mouse()) return -1;
  double t = (hovered || dragging) ? shown_at + kFadeMs : hold_end(last_motion) + kFadeMs;
  return t > now ? t : -1;
}

}  // namespace ulra
