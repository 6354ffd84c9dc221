/*
 * Holds the signals for the view offset, the clip selection and the export area, and carries out
 * the entry into clip mode. The entry runs an installed hook, resets the export choices, selects a
 * stretch near the playhead and has the timeline zoom to it. The hook and the source of folded
 * pieces are installed from outside, and both may be absent.
 */
#include "rovel/model/timeline_state.h"

#include "rovel/common/app_shell.h"
#include "rovel/model/app_state.h"
#include "rovel/model/clip_undo.h"
#include "rovel/model/playhead.h"
#include "rovel/model/segments.h"
#include "rovel/model/timeline.h"

#include <algorithm>
#include <cmath>

namespace rovel {

ulra::Signal<double>& view_offset() {
  static ulra::Signal<double> s(0.0);
  return s;
}
ulra::Signal<double>& clip_selection_start() {
  static ulra::Signal<double> s(0.0);
  return s;
}
ulra::Signal<double>& clip_selection_end() {
  static ulra::Signal<double> s(0.0);
  return s;
}

ulra::Signal<bool>& clip_mode() {
  static ulra::Signal<bool> s(false);
  return s;
}

std::optional<Rect> rect_intersection(const Rect& a, const Rect& b) {
  double left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  double right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
  // Rectangles that merely touch overlap by 0 and so give none, as does a sliver 0.5 wide.
  if (right - left < 1 || bottom - top < 1) return std::nullopt;
  return Rect{left, top, right - left, bottom - top};
}

// 7.9 gives 6; anything below 4, negative lengths included, gives 2.
double even_size(double length) { return std::max(2.0, 2 * std::floor(length / 2)); }

ulra::Signal<std::optional<Rect>>& export_region() {
  static ulra::Signal<std::optional<Rect>> s(std::nullopt);
  return s;
}
ulra::Signal<std::int32_t>& export_scope() {
  static ulra::Signal<std::int32_t> s(0);
  return s;
}
ulra::Signal<bool>& region_mode() {
  static ulra::Signal<bool> s(false);
  return s;
}
ulra::Signal<std::int32_t>& region_aspect_index() {
  static ulra::Signal<std::int32_t> s(0);
  return s;
}
ulra::Signal<std::int32_t>& region_drag_kind() {
  static ulra::Signal<std::int32_t> s(0);
  return s;
}
std::optional<Rect> active_region() {
  // While clip mode is off the region is not read, so a tracked caller depends on the mode alone
  // until it is switched on.
  if (!clip_mode().get()) return std::nullopt;
  return export_region().get();
}

namespace {
std::function<std::optional<Pieces>()>& folded_source() {
  static std::function<std::optional<Pieces>()> f;
  return f;
}
std::function<void()>& before_clip_mode_fn() {
  static std::function<void()> f;
  return f;
}
}  // namespace

void set_folded_pieces_source(std::function<std::optional<Pieces>()> source) {
  folded_source() = std::move(source);
}
std::optional<Pieces> folded_pieces() {
  if (!folded_source()) return std::nullopt;
  return folded_source()();
}
void set_before_clip_mode(std::function<void()> fn) { before_clip_mode_fn() = std::move(fn); }

void enter_clip_mode() {
  // A repeated entry keeps the current selection, export area and undo history.
  if (clip_mode().untracked()) return;
  // Runs while clip mode still reads as off and the previous selection is still in place.
  if (before_clip_mode_fn()) before_clip_mode_fn()();
  clip_mode().set(true);
  clear_region();
  export_scope().set(0);
  // 30 s from the playhead, or the last 30 s when no more than 1 s is left after it (where
  // "jump to live" leaves the playhead).
  double length = 0;
  const auto& list = segment_list();
  // The end of the last segment, measured from the buffer start; without segments the length stays
  // 0 and the selection becomes 0 to 0.
  if (!list.empty()) length = list.back().startMs + list.back().durationMs - buffer_start();
  double at = std::clamp(playhead_ms(), 0.0, std::max(0.0, length));
  // With a length of 100,000, a playhead at 90,000 selects 90,000 to 100,000, just 10 s. At 99,000
  // only 1 s is left, so the branch below selects 70,000 to 100,000.
  double from = at, to = std::min(length, at + 30000);
  if (length - at <= 1000) {
    from = std::max(0.0, length - 30000);
    to = length;
  }
  // Both points must be set before the zoom, which reads them to find its span and middle.
  clip_in().set(from);
  clip_out().set(to);
  zoom_in_on_selection();
  reset_clip_history();
}

}  // namespace rovel
