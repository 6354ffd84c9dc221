#pragma once
// The layers the timeline strip stacks on itself, each built on the strip view with the strip's
// width getter. Their drawing lands with the band; the strip already calls them in order.

#include <functional>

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

}  // namespace rovel
