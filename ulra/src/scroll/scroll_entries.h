#pragma once
// Scroll entries: the bar of each window-tree list and sideways box that holds more than it
// shows, made while a frame paints (into `scroll_boxes_next`) and read by the next frame's
// input (`scroll_boxes`); the bar's owner, the space overlays take from its track, and the
// painting of its thumb with the thumb's hit rectangle.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "scroll/bars.h"
#include "window/window_tree.h"

namespace ulra {

struct ListState;
struct SidewaysBox;

using ScrollEntry = WindowTree::ScrollBox;

// What a bar's owner provides: its fade, its last motion time and the text colour of its look.
struct BarState {
  BarFade* fade{nullptr};
  double last_motion{-1e9};
  uint32_t ink{0};  // 0xRRGGBBAA
  ListState* list{nullptr};
  SidewaysBox* box{nullptr};
};
// The list of that id is asked first, then the sideways box; none when neither exists.
std::optional<BarState> bar_state_of(WindowTree& w, int32_t id);

// The id the thumb's hit rectangle is recorded under, so the window's hit testing and hover
// chain see the thumb as a target of its own.
int32_t thumb_hit_key(int32_t id);

// (top, bottom) of a track that overlays or the unsafe area cover.
using OverlayInsets = std::function<std::pair<double, double>()>;

// The bar of a box at (x, y, width, height) scrolling `content` by `offset`, cut by the clip on
// top of the clip stack; none when the visible part is under 1 px, the content is at most 1 px
// more than the box, or the thumb would have no length.
std::optional<ScrollEntry> vertical_scroll_entry(int32_t id, double x, double y, double width,
                                                 double height, double content, double offset,
                                                 const OverlayInsets& insets);
// `box` is the visible box (left, top, right, bottom).
std::optional<ScrollEntry> horizontal_scroll_entry(int32_t id, double track_start,
                                                   double track_length, double content,
                                                   double offset, const std::array<double, 4>& box,
                                                   double start_inset, double end_inset);
// The bar of a list record (with rows) or of a record standing for a sideways box that can
// move more than 1 px. Reads the bar's flags, so that the paint follows hover and drag.
std::optional<ScrollEntry> make_scroll_entry(WindowTree& w, int32_t node);
// Makes the record's entry and registers it, except inside the frame's paint pass, whose hit
// traversal registers the entries.
std::optional<ScrollEntry> enter_scroll_entry(WindowTree& w, int32_t node);
// The hit traversal's step for a record: its entry registered, and the thumb's hit rectangle
// recorded while the bar shows at `factor`.
void hit_scroll_entry(WindowTree& w, int32_t node, double factor);

// How much of a record's top and bottom lies outside the safe area or under an overlay that
// spans it (overlays inside the record do not count).
std::pair<double, double> overlay_insets(WindowTree& w, int32_t node);
// The same for a rectangle; `node` (-1: none) excludes the overlays inside it.
std::pair<double, double> overlay_insets_for(WindowTree& w, int32_t node, double left, double top,
                                             double right, double bottom);
// After a layout of the roots: the records whose overlay flag is set.
void collect_overlays(WindowTree& w);

// Draws the thumb at the bar's opacity times `factor` (the record's paint opacity), emphasised
// while dragged, hovered or asked; with `record_hit`, records the thumb's hit rectangle.
void paint_scroll_bar(WindowTree& w, const ScrollEntry& entry, double factor, bool record_hit,
                      bool emphasise);
// The thumb grown by 4 px on each side within the clip; only for a mouse-like pointer.
void record_thumb_hit(WindowTree& w, const ScrollEntry& entry);
double bar_opacity_of(WindowTree& w, const ScrollEntry& entry, double now);
// The last entry of the last frame with that id.
const ScrollEntry* scroll_entry_by_id(const WindowTree& w, int32_t id);

}  // namespace ulra
