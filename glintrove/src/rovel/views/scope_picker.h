#pragma once
// What a save covers: the scope bar (whole screen, one window, a dragged area) with its
// state row, the window options button and popup, and the overlay on the picture that
// picks windows and drags the area.
#include <cstdint>
#include <functional>
#include <optional>

#include "rovel/common/app_shell.h"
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
void scope_overlay(ulra::View picture_area);

}  // namespace rovel
