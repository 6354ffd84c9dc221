#pragma once
// Glass panes: a node's GlassSpec as a kind-5 (frosted) or kind-6 (liquid) instance, and
// the numbering of the backdrop captures they share within a frame.
#include <array>
#include <cstdint>
#include <optional>

#include "paint/corners.h"
#include "paint/instances.h"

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
void glass_frame_reset(InstanceArray& window, bool glass_off);
void reset_glass_capture(InstanceArray& window);

}  // namespace ulra
