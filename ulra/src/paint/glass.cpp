/*
 * Writes glass panes as drawing instances and decides which panes share one captured backdrop.
 * push_glass fills a new instance, and glass_capture reads the blur and box back from it and
 * stores the capture number, negated, in slot 20. The counters live in window.glass, so
 * glass_frame_reset has to run before a frame's first pane.
 */
#include "paint/glass.h"

#include <algorithm>
#include <cmath>

namespace ulra {

namespace {

// The margin widens both boxes: at 2, boxes less than 4 apart overlap, while at 0 boxes that
// merely touch do not.
bool overlaps(const double* a, const double* b, double margin) {
  return a[0] - margin < b[0] + b[2] + margin && a[0] + a[2] + margin > b[0] - margin &&
         a[1] - margin < b[1] + b[3] + margin && a[1] + a[3] + margin > b[1] - margin;
}

}  // namespace

double pack_glass_spot(const std::optional<Point2>& spot) {
  if (!spot) return 0;
  // Half-unit steps from -256, clamped to 12 bits; the final 1 keeps a packed spot apart from the
  // 0 that means none. A spot at (10, 20) gives 532 and 552, so 4096 * 532 + 552 + 1 = 2179625.
  auto pack = [](double v) { return std::clamp(std::floor((v + 256) * 2 + 0.5), 0.0, 4095.0); };
  return 4096 * pack(spot->x) + pack(spot->y) + 1;
}

void push_glass(InstanceArray& window, double x, double y, double w, double h, double radius,
                const GlassSpec& spec, double opacity) {
  // The sign carries blur_inside for frosted panes, and glass_capture lets no pane with a negative
  // blur join a run.
  double p7 = spec.blur_inside && !spec.liquid ? -spec.blur : spec.blur;
  double p12 = spec.liquid ? spec.glint : spec.rim[0];
  double p13 = spec.liquid ? spec.bevel : spec.rim[1];
  double p14 = spec.liquid ? pack_glass_spot(spec.spot) : spec.rim[2];
  push_inst(window, x, y, w, h, radius, spec.liquid ? 6 : 5, spec.saturation, p7, spec.tint, 1, p12,
            p13, p14, 0);
  double* p = window.last();
  p[15] = opacity;  // the pane's own visibility, not scaled by the paint opacity
  p[21] = spec.extra[0];
  p[22] = spec.extra[1];
  p[23] = spec.extra[2];
}

void glass_capture(InstanceArray& window, int32_t i, bool liquid, int32_t group) {
  GlassFrame& g = window.glass;
  double* p = window.at(i);
  double blur = p[7];
  bool unmerged = p[23] <= 0;
  if (group != 0 && !liquid && g.group_capture != 0) {
    p[20] = -g.group_capture;
    return;
  }
  if (group != 0 && liquid && unmerged && blur >= 0 && g.liquid_capture != 0 &&
      g.liquid_blur == blur) {
    p[20] = -g.liquid_capture;
    return;
  }
  // A run is a stretch of consecutive instances with equal kind and blur, so another instance
  // pushed in between ends it.
  bool may_join = g.captures > 0 && g.run_start >= 0 && i == g.run_start + g.run_length &&
                  blur >= 0 && i >= 1 && window.at(i - 1)[5] == p[5] && window.at(i - 1)[7] == p[7];
  bool remember_liquid = true;
  if (may_join) {
    auto overlaps_run = [&](double margin) {
      for (int32_t j = g.run_start; j < i; ++j)
        if (overlaps(window.at(j), p, margin)) return true;
      return false;
    };
    bool join = false;
    bool previous_unmerged = window.at(i - 1)[23] <= 0;
    if (!liquid) {
      join = !overlaps_run(0);
    } else if (unmerged) {
      join = previous_unmerged && !overlaps_run(2);
    } else if (previous_unmerged) {
      remember_liquid = false;
    } else {
      // Merged liquid panes may overlap, but at most eight share a capture.
      join = g.run_length < 8;
    }
    if (join) {
      g.run_length += 1;
      p[20] = -g.captures;
      return;
    }
  }
  g.captures += 1;
  g.run_start = i;
  g.run_length = 1;
  if (!liquid) {
    g.group_capture = g.captures;
  } else if (unmerged && blur >= 0 && remember_liquid) {
    g.liquid_capture = g.captures;
    g.liquid_blur = blur;
  }
  p[20] = -g.captures;
}

Signal<int32_t>& glass_preference() {
  static Signal<int32_t>& s = *new Signal<int32_t>(-1);
  return s;
}

bool glass_off_now(bool host_glass_off) {
  const int32_t choice = glass_preference().get();
  return choice < 0 ? host_glass_off : choice == 1;
}

void glass_frame_reset(InstanceArray& window, bool host_glass_off) {
  window.glass = GlassFrame{};
  window.glass.glass_off = glass_off_now(host_glass_off);
}

// Ends the current run but keeps the capture count, so later numbers stay unique within the frame.
void reset_glass_capture(InstanceArray& window) {
  window.glass.run_start = -1;
  window.glass.run_length = 0;
}

}  // namespace ulra
