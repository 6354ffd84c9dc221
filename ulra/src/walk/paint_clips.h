#pragma once
// The clip each box record was painted under in the window's last painting frame, kept so that
// checks between frames can tell a box its clip hides (scrolled out of its list) from one on
// screen. Content a scroll box moves while it paints is kept in laid terms.
#include <array>
#include <cstdint>
#include <optional>

namespace ulra {

struct WindowTree;

// The record's clip as it is painted now: left, top, right, bottom.
void note_paint_clip(const WindowTree& window, int32_t index, const std::array<double, 4>& clip);
// The clip of the last paint, moved with the record to where it is laid now; none when the
// last painting frame did not paint the record through the walk.
std::optional<std::array<double, 4>> paint_clip_of(const WindowTree& window, int32_t index);

}  // namespace ulra
