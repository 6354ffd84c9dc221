#include "rovel/views/band_builders.h"

#include "rovel/model/strip.h"
#include "rovel/views/timeline_view.h"
#include "view/node_state.h"
#include "view/tree.h"

#include <algorithm>
#include <cmath>

// Layers drawn in plain form live with the timeline view until the band's pictures land.
namespace rovel {

std::optional<double> band_hover_x() {
  if (!timeline_strip_view() || overview_dragging()) return std::nullopt;
  ulra::View view = timeline_area_view() ? *timeline_area_view() : *timeline_strip_view();
  if (!view.pointer_over() && strip_drag().get() != 3) return std::nullopt;
  std::int32_t q = ulra::pointer_value(view, [](double x, double) {
    return static_cast<std::int32_t>(std::floor(std::max(0.0, x) * 4 + 0.5));
  });
  if (q < 0) return std::nullopt;
  return q / 4.0;
}

}  // namespace rovel
