#pragma once
// The timeline view: the root under the bottom bar with room above the strip, the 32 px strip
// and its content node, and the layers stacked on them in drawing order. Pictures of the strip
// are built for a render range three spans wide and only shifted while the view moves inside
// it.

#include "rovel/model/strip.h"
#include "rovel/model/timeline.h"
#include "rovel/views/band_builders.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ulra {
struct View;
}

namespace rovel {

inline constexpr double kTimelineTopPad = 18;
inline constexpr double kStripHeight = 32;
inline constexpr double kClipModeAlpha = 0.45;
inline constexpr double kClipFadeMs = 160;

std::optional<ulra::View>& timeline_area_view();
std::optional<ulra::View>& timeline_strip_view();

// Adds the timeline root to view, measured by its room; the bottom bar calls it while the
// buffer has segments.
void mount_timeline(const ulra::View& view);

// Drawn x of the playhead on a strip w wide, within [0, w].
double playhead_x(const ulra::View& view, double w);
// The render range of the content node and the one kept while the overview thumb is dragged.
RenderRange render_range(const ulra::View& view, double w);
RenderRange kept_render_range(const ulra::View& view, double w);
double picture_shift(const ulra::View& view, const RenderRange& range, double w);

// Application stretches wide enough to carry a badge (52 px), with their names.
struct BadgeSpot {
  double x{0}, w{0};
  String app;
  bool operator==(const BadgeSpot&) const = default;
};
std::vector<BadgeSpot> badge_spots(const RenderRange& range, double view_span,
                                   const std::vector<AppRun>& runs);
// x of a buffer time in a picture built for range.
double range_x_of(const RenderRange& range, double t, double view_span);

// The cursor over the strip: 3 (horizontal resize) while a handle is dragged, or in clip mode
// while the time under the pointer is within `reach` of the in or out point; else 0.
std::int32_t strip_cursor_kind(std::int32_t drag, bool clip_mode, std::optional<double> hover_time,
                               double clip_in, double clip_out, double reach);

// The folded gap under the remembered pointer x, none while the strip is dragged or the
// filter's menu is shown; its label (text and the gap's middle) and the hover layer that shows
// it 30 px above the strip.
ulra::Signal<std::optional<double>>& gap_hover_x();
std::optional<std::size_t> hovered_gap(const ulra::View& view);
std::optional<GapLabel> gap_label(const ulra::View& view, const WidthGetter& width);
void gap_hover_layer(const ulra::View& strip, const WidthGetter& width);
// The label box's left edge: centred on the gap, never past either end of the strip.
double gap_label_left(double label_x, double box_width, double width);

// The ticks strip laid over the content node.
void ticks_strip(const ulra::View& view, const WidthGetter& width);

}  // namespace rovel
