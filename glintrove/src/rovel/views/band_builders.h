#pragma once
// The layers the timeline strip stacks on itself, each built on the strip view with the strip's
// width getter. Their drawing lands with the band; the strip already calls them in order.

#include <functional>
#include <optional>

namespace ulra {
struct View;
}

namespace rovel {

using WidthGetter = std::function<double()>;

void band_refresh_tick(const ulra::View& view, const WidthGetter& width);
void band_current_run(const ulra::View& strip, const WidthGetter& width);
void band_app_tiles(const ulra::View& strip, const WidthGetter& width);
void band_gap_labels(const ulra::View& strip, const WidthGetter& width);
void band_marker_pins(const ulra::View& strip, const WidthGetter& width);
void band_clip_handles(const ulra::View& strip, const WidthGetter& width);
void band_hover_line(const ulra::View& strip, const WidthGetter& width);
void band_hover_card(const ulra::View& strip, const WidthGetter& width);
void band_back_to_playhead(const ulra::View& strip, const WidthGetter& width);
void playhead_bubble(const ulra::View& strip, const WidthGetter& width);
void mount_overview_bar(const ulra::View& view);
// The save flow's track of the chosen window's stretches, between the strip and the overview.
void window_scope_track(const ulra::View& root, const WidthGetter& width);

// The overview bar's thumb is dragged, or its edges resized; false until the bar lands.
bool overview_dragging();
bool overview_resizing();

// The pointer's x over the timeline (the strip and the root share their left edge), in
// quarter pixels; none while it is elsewhere, unless a scrub keeps following it.
std::optional<double> band_hover_x();

}  // namespace rovel
