/*
 * Decides what a wheel event at a point acts on and carries it out. The hit regions, the whole
 * window's or one layer's, are searched from the top; a sideways box found first may take the
 * wheel, and if it refuses, a second search skips such boxes. What remains is a registered wheel
 * target, a list to scroll, or nothing. One entry point merely answers whether the wheel could be
 * used, while the other notes the input and scrolls, so their branches need to stay in step.
 */
#include "window_input/wheel_scroll.h"

#include <algorithm>

#include "input/channels.h"
#include "input/input_window.h"
#include "input/sideways_input.h"
#include "runtime/hostcall.h"
#include "runtime/input.h"
#include "scroll/list.h"
#include "scroll/list_host.h"
#include "scroll/list_motion.h"
#include "scroll/list_ops.h"
#include "window/window_tree.h"
#include "window_host/old_view_hits.h"
#include "window_input/focus_ring.h"
#include "window_input/hit_regions.h"

namespace ulra {

namespace {

constexpr int32_t kUnscaled = 16;  // modifier bit: deltas not scaled by the zoom

bool holds(const std::vector<double>& rects, size_t i, double x, double y) {
  const double* r = rects.data() + 4 * i;
  return r[0] <= x && x < r[2] && r[1] <= y && y < r[3];
}

bool is_sideways(const WindowTree& w, int32_t id) { return w.sideways_boxes.count(id) != 0; }

bool is_wheel_target(int32_t id) { return input().wheel_targets.count(id) != 0; }

// Walks the regions top-most first; `sideways` says whether sideways boxes may be answered.
int32_t scan(WindowTree& w, const std::vector<int32_t>& ids, const std::vector<double>& rects,
             double x, double y, bool sideways) {
  // Each id owns four numbers, left, top, right and bottom; the smaller count ignores ids without
  // a full rectangle.
  const size_t n = std::min(ids.size(), rects.size() / 4);
  const InputWindow& in = input();
  for (size_t i = n; i-- > 0;) {
    if (!holds(rects, i, x, y)) continue;
    const int32_t id = ids[i];
    const bool box = is_sideways(w, id);
    if (box && !sideways) continue;
    // A region that has move states and is no wheel target, sideways box or list is looked
    // through, so what lies beneath it can still answer.
    if (in.move_states.count(id) == 0 || is_wheel_target(id) || box || list_by_id(w, id)) return id;
  }
  return 0;
}

// A hit node that the tree being built does not hold counts as taken, without scrolling.
bool outside_current_tree(const WindowTree& w, int32_t id) {
  return !node_in_current_tree(node_by_key(w, id));
}

void note_taken() {
  input().input_seen = true;
  bump_host_said();
}

void request_frame_unless_building() {
  // While the tree is being built no frame is requested from here.
  if (!window_tree().building) input_request_frame_if_idle();
}

}  // namespace

WheelRegions hit_regions_of(const WindowTree& w, std::optional<NodeId> layer) {
  WheelRegions out;
  if (!layer) {
    out.ids = &w.hit_ids;
    out.rects = &w.hit_rects;
    return out;
  }
  const int32_t n = static_cast<int32_t>(std::min(w.hit_ids.size(), w.hit_rects.size() / 4));
  for (const OldViewHits& e : old_view_hit_ranges) {
    if (!(e.node == *layer)) continue;
    // The range is clamped to the regions present: 3..9 with five regions copies just 3 and 4.
    for (int32_t i = std::max(0, e.hit_first); i < std::min(e.hit_end, n); ++i) {
      out.own_ids.push_back(w.hit_ids[size_t(i)]);
      out.own_rects.insert(out.own_rects.end(), w.hit_rects.begin() + 4 * i,
                           w.hit_rects.begin() + 4 * i + 4);
    }
  }
  out.ids = &out.own_ids;
  out.rects = &out.own_rects;
  return out;
}

int32_t wheel_target_at(WindowTree& w, const std::vector<int32_t>& ids,
                        const std::vector<double>& rects, double x, double y) {
  return scan(w, ids, rects, x, y, true);
}

int32_t hit_rects_reverse(WindowTree& w, const std::vector<int32_t>& ids,
                          const std::vector<double>& rects, double x, double y) {
  return scan(w, ids, rects, x, y, false);
}

int32_t hit_region_at(WindowTree& w, double x, double y) {
  return hit_rects_reverse(w, w.hit_ids, w.hit_rects, x, y);
}

bool wheel_scroll_possible_at(double x, double y, double dx, double dy, int32_t flags,
                              bool from_back_swipe, std::optional<NodeId> layer) {
  WindowTree& w = window_tree();
  const WheelRegions regions = hit_regions_of(w, layer);
  const std::vector<int32_t>& ids = *regions.ids;
  const std::vector<double>& rects = *regions.rects;
  int32_t t = wheel_target_at(w, ids, rects, x, y);
  if (t == 0) return false;
  // Answers true although the scroll itself returns false for such a node: the wheel is taken, but
  // nothing moves.
  if (outside_current_tree(w, t)) return true;
  if (is_sideways(w, t)) {
    if (sideways_takes_wheel(w, t, dx, dy)) return true;
    // The sideways box refused these deltas, so the search starts again from the top without such
    // boxes.
    t = hit_rects_reverse(w, ids, rects, x, y);
    if (t == 0) return false;
  }
  // The modifiers sit above the low four bits: flags 4 gives 0, and flags 260 gives 16, the
  // unscaled bit.
  const int32_t mods = flags / 16;
  if (!is_wheel_target(t) && (mods & kUnscaled) == 0) {
    if (from_back_swipe) return false;
    const ListState* list = list_by_id(w, t);
    // Lists are asked about dy alone, so a purely horizontal wheel gets the answer for a dy of 0.
    return list != nullptr && list->can_scroll_toward(dy);
  }
  return true;
}

bool wheel_scroll_at(double x, double y, double dx, double dy, int32_t flags, bool from_back_swipe,
                     std::optional<NodeId> layer) {
  WindowTree& w = window_tree();
  InputWindow& in = input();
  note_input("wheel", event_time_ms(), {x, y, dx, dy, double(flags)}, std::nullopt, w.focused_id);
  const WheelRegions regions = hit_regions_of(w, layer);
  const std::vector<int32_t>& ids = *regions.ids;
  const std::vector<double>& rects = *regions.rects;
  int32_t t = wheel_target_at(w, ids, rects, x, y);
  // Records the first target found, even when it is a sideways box that then refuses the wheel.
  in.last_wheel_target = t;
  if (t != 0 && outside_current_tree(w, t)) {
    note_taken();
    return false;
  }
  if (t != 0 && is_sideways(w, t)) {
    if (sideways_wheel(w, t, dx, dy)) {
      note_taken();
      request_frame_unless_building();
      return true;
    }
    t = hit_rects_reverse(w, ids, rects, x, y);
  }
  const int32_t mods = flags / 16;
  if (t != 0 && is_wheel_target(t)) {
    // Use is reported only for a target registered as reporting it, with one of these bits set:
    // modifier 2 gives true, modifier 1 false. The key is known to exist, so the lookup adds no
    // entry.
    const bool used = in.wheel_targets[t] && (mods & (2 | 8 | kUnscaled)) != 0;
    note_taken();
    request_frame_unless_building();
    return used;
  }
  if (t != 0 && (mods & kUnscaled) == 0 && !from_back_swipe) {
    if (ListState* list = list_by_id(w, t)) {
      // The list's drag state is cleared before the wheel moves it.
      list->clear_drag();
      // Only a plain notch eases; any other wheel or modifier moves the list at once.
      if (flags == 4)
        list_wheel_add(w, t, dy, std::max(w.frame_ms, event_time_ms()));
      else
        list_scroll_by(w, *list, dy);
      list->note_scroll();
      input_request_frame();
      // Returned even when the list is already at its end; whether it can still move is what the
      // possibility check answers.
      return true;
    }
  }
  // Reached with no target, an unscaled wheel or a back swipe over a list: the input is noted, but
  // nothing scrolls.
  note_taken();
  return false;
}

// Being in the table makes an id a target, even with false; setting it again replaces the flag.
void set_wheel_target(int32_t id, bool reports_use) { input().wheel_targets[id] = reports_use; }

void clear_wheel_target(int32_t id) { input().wheel_targets.erase(id); }

void install_wheel_scroll(InputHooks& hooks) {
  // Only empty hooks are filled, so one set earlier stays in place.
  if (!hooks.wheel_scroll_at) hooks.wheel_scroll_at = wheel_scroll_at;
  if (!hooks.wheel_scroll_possible_at) hooks.wheel_scroll_possible_at = wheel_scroll_possible_at;
}

}  // namespace ulra
