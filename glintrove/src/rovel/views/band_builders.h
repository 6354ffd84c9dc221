#pragma once
// The layers the timeline strip stacks on itself, each built on the strip view with the strip's
// width getter. Their drawing lands with the band; the strip already calls them in order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "rovel/common/app_shell.h"
#include "signals/signal.h"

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
// Whether the pointer rests on a marker's pin (its label then shows above it).
bool a_pin_is_hovered();
void band_clip_handles(const ulra::View& strip, const WidthGetter& width);
void band_input_heat(const ulra::View& strip, const WidthGetter& width);
void band_hover_line(const ulra::View& strip, const WidthGetter& width);
void band_hover_card(const ulra::View& strip, const WidthGetter& width);
void band_back_to_playhead(const ulra::View& strip, const WidthGetter& width);
void playhead_bubble(const ulra::View& strip, const WidthGetter& width);
void mount_overview_bar(const ulra::View& view);
// The save flow's track of the chosen window's stretches, between the strip and the overview.
void window_scope_track(const ulra::View& root, const WidthGetter& width);

// The overview bar's thumb is dragged, or its edges resized.
bool overview_dragging();
bool overview_resizing();

// The pointer's x over the timeline (the strip and the root share their left edge), in
// quarter pixels; none while it is elsewhere, unless a scrub keeps following it.
std::optional<double> band_hover_x();
bool band_hovering();
// The time under the pointer, else the last time the hover card placed itself at.
double band_hover_time(const ulra::View& view, double w);

// The pointer has rested 300 ms on a recorded moment that has no thumbnail yet.
ulra::Signal<bool>& preview_waiting();
// Bumped every 400 ms while thumbnails are being made, so their readers look again.
ulra::Signal<std::int32_t>& band_refresh();
// x of a buffer time on the strip (unclamped) and the time under x, at the drawn range.
double band_x_of(const ulra::View& view, double t, double w);
double band_time_at(const ulra::View& view, double x, double w);
// -1 when the drawn playhead is left of the visible range, 1 right of it, 0 in it.
std::int32_t playhead_side(const ulra::View& view);
// Something lies over the timeline (a menu, a sheet): the hover layers step aside.
bool timeline_covered();

// The icon file of an application in the data folder's "AppIcons", or empty; cached.
String app_icon_path(const String& app);
void clear_app_icon_cache();
void band_app_badge(const ulra::View& view, const String& app, double size);
// The buffer time of the picture a thumbnail key names, else t.
double shown_thumbnail_time(const String& key, double t);

// The pin picture of these colours and width, shared by every pin that shows it; the count of
// pictures kept for pins.
std::shared_ptr<void> pin_picture_of(std::uint32_t body, std::uint32_t hole, double width = 16);
std::size_t& pin_pictures_kept();

}  // namespace rovel
