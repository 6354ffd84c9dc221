#pragma once
// The timeline's buffer times that the recording store moves with the buffer start.

#include "signals/signal.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace rovel {

ulra::Signal<double>& view_offset();
ulra::Signal<double>& clip_selection_start();
ulra::Signal<double>& clip_selection_end();

// The clip selection under its own names: ms after the buffer start.
inline ulra::Signal<double>& clip_in() { return clip_selection_start(); }
inline ulra::Signal<double>& clip_out() { return clip_selection_end(); }
ulra::Signal<bool>& clip_mode();

struct Rect {
  double x{0}, y{0}, w{0}, h{0};
  bool operator==(const Rect&) const = default;
};
// None when the overlap is less than 1 wide or less than 1 high.
std::optional<Rect> rect_intersection(const Rect& a, const Rect& b);
// max(2, 2 * floor(length / 2)).
double even_size(double length);

// The custom export area in pixels of the recorded picture, and the scope (0 screen,
// 1 window, 2 area).
ulra::Signal<std::optional<Rect>>& export_region();
ulra::Signal<std::int32_t>& export_scope();
// The area while clip mode is on.
std::optional<Rect> active_region();
inline ulra::Signal<std::optional<Rect>>& custom_region() { return export_region(); }
// Region editing: keys and clicks act on the region while it is on.
ulra::Signal<bool>& region_mode();
// Index into the aspect-ratio choices; 0 is free.
ulra::Signal<std::int32_t>& region_aspect_index();
// The pointer gesture over the picture: 0 none, 1 drawing, 2 moving, 3 resizing.
ulra::Signal<std::int32_t>& region_drag_kind();

// The timeline's folded pieces [start, end] (ms after the buffer start); none while it
// does not fold. The timeline installs the source; until then nothing folds.
using Pieces = std::vector<std::pair<double, double>>;
void set_folded_pieces_source(std::function<std::optional<Pieces>()> source);
std::optional<Pieces> folded_pieces();

// Clip mode's entry; the window log hooks in what entering clip mode reads and clears first.
// The entry ends with a fresh undo history.
void set_before_clip_mode(std::function<void()> fn);
void enter_clip_mode();

}  // namespace rovel
