#pragma once
// Glass panes: a node's GlassSpec as a kind-5 (frosted) or kind-6 (liquid) instance, and
// the numbering of the backdrop captures they share within a frame.
#include <array>
#include <cstdint>
#include <optional>

#include "paint/corners.h"
#include "paint/instances.h"
#include "signals/signal.h"

namespace ulra {

struct GlassSpec {
  double blur{0};
  ColourWord tint{0};
  double saturation{1};
  ColourWord fallback{0};
  std::array<double, 3> rim{};
  bool liquid{false};
  double glint{0}, bevel{0};
  std::array<double, 3> extra{};
  int32_t group{0};
  bool blur_inside{false};
  bool inks_words{false};
  std::optional<Point2> spot;
};

double pack_glass_spot(const std::optional<Point2>& spot);
void push_glass(InstanceArray& window, double x, double y, double w, double h, double radius,
                const GlassSpec& spec, double opacity);
void glass_capture(InstanceArray& window, int32_t index, bool liquid, int32_t group);
// The app's glass choice: negative follows the host, 1 is off, any other value is on.
Signal<int32_t>& glass_preference();
// Whether glass is drawn as plain boxes now: the preference, read tracked so that a paint
// that read it paints again when it changes, else the host's answer.
bool glass_off_now(bool host_glass_off);
// Starts a paint pass's glass: its counters afresh and glass off as `glass_off_now` says.
void glass_frame_reset(InstanceArray& window, bool host_glass_off);
void reset_glass_capture(InstanceArray& window);

}  // namespace ulra
