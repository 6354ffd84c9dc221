#pragma once
// What a save covers: the scope bar (whole screen, one window, a dragged area) with its
// state row, the window options button and popup, and the overlay on the picture that
// picks windows and drags the area.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "rovel/common/app_shell.h"
#include "rovel/common/kit_pictures.h"
#include "rovel/model/windows_data.h"
#include "view/tree.h"

namespace rovel {

// 0 whole screen; 1 window scope, none chosen; 2 a window chosen; 3 area scope, no area;
// 4 an area.
std::int32_t scope_bar_state();
void scope_bar(ulra::View parent);
void scope_options_button(ulra::View parent);
void scope_options_layer(ulra::View root);
void close_scope_options();

// The overlay on the picture.
struct PlayheadWindows {
  WindowSnapshot snapshot;
  double scale{1};
};
std::optional<PlayheadWindows> windows_at_playhead(double playhead_ms, double W);
// Chooses the window under the overlay point (x, y) at the playhead, or clears the choice;
// with an empty log it toggles playback.
void pick_window_at(double playhead_ms, double W, double x, double y);
// A window rectangle from the log, in desktop units, kept inside the screen; none when
// nothing of it is left.
std::optional<Rect> window_rect_on_screen(const Rect& window, const Rect& screen);
struct ScopeBadge {
  double x{0}, y{0};  // overlay point of its top-left corner
  String text;
  String app;  // empty: no icon
  // The text is a hover hint ("click to export only…", "…isn't on screen here"), not the
  // chosen window's own name.
  bool hint{false};
};
std::optional<ScopeBadge> scope_badge(double playhead_ms, double W, double H);
// True while the overlay shows a window's badge on the picture; the picture's own chips make
// way for it, since a window at the corner puts the badge where they stand.
ulra::Signal<bool>& scope_badge_shown();
// The overlay's current hover hint, shown again by the chip of the window visibility strip;
// empty while there is none.
ulra::Signal<String>& window_track_hint();
// Where the custom area's size tag stands over a picture room_width wide; none without an area.
std::optional<ulra::Point> region_tag_position(double room_width);
// What the overlay draws over a W × H picture, in drawing order; empty draws nothing.
std::vector<PathShape> scope_overlay_shapes(double playhead_ms, double W, double H);
void scope_overlay(ulra::View picture_area);

// The strip under the timeline's band that shows where in the selection the chosen window
// could be seen; 7 px high while a window is chosen in clip mode, else nothing.
void window_visibility_strip(ulra::View parent, std::function<double()> width);
// Its bars on a strip w wide showing the axis from offset_ms over span_ms: the selection,
// then each run of the chosen window on screen, fully visible or covered.
std::vector<PathShape> visibility_strip_shapes(double w, double offset_ms, double span_ms);

}  // namespace rovel
