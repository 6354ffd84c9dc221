/*
 * Paints the two selection handles and lets a press pick one up. Painting fills the current
 * window's slots for this frame, keeping copies them to the last frame's slots, and the hit tests
 * read only those copies. A press then rewrites the shared text selection so that the grabbed end
 * moves and the other stays fixed.
 */
#include "window_input/touch_handles.h"

#include <unordered_map>
#include <utility>

#include "input/input_window.h"
#include "paint/clip_stack.h"
#include "window/pointer_kind.h"
#include "window/window_tree.h"

namespace ulra {

namespace {

struct WindowHandles {
  HandleSlots now, last;
};
WindowHandles& handles_of_window() {
  static std::unordered_map<uint64_t, WindowHandles> by_window;
  // Windows are told apart by the tree's serial; the first access creates a pair of empty slot
  // sets.
  return by_window[window_tree().serial];
}

bool holds(const SelectionHandle& h, double x, double y) {
  return h.left <= x && x < h.left + h.width && h.top <= y && y < h.top + h.height;
}

// The selection's points in reading order.
std::pair<const SelectionPoint*, const SelectionPoint*> ordered(const TextSelection& s) {
  if (selection_point_compare(s.anchor, s.focus) <= 0) return {&s.anchor, &s.focus};
  return {&s.focus, &s.anchor};
}

}  // namespace

HandleSlots& frame_handles() { return handles_of_window().now; }
HandleSlots& last_handles() { return handles_of_window().last; }

bool selection_has_handles() {
  const TextSelection& s = text_selection();
  if (!s.touch_mode) return false;
  for (const auto& [key, run] : s.picked)
    if (run.start < run.end) return true;
  return false;
}

void paint_selection_handles(InstanceArray& out, const std::vector<SelectionWordsBox>& boxes,
                             int32_t platform_kind, ColourWord highlight) {
  HandleSlots& slots = frame_handles();
  // Cleared before the early return, so a frame without handles leaves no hit boxes for the next
  // copy.
  slots = {};
  if (!selection_has_handles()) return;
  const TextSelection& s = text_selection();
  const auto [start, end] = ordered(s);
  // The handles show the selection's highlight, opaque.
  const ColourWord colour = (highlight & 0xffffff00u) | 0xffu;
  push_clip_none();
  for (int slot = 0; slot < 2; ++slot) {
    const SelectionPoint& p = slot == 0 ? *start : *end;
    const SelectionWordsBox* box = nullptr;
    for (const SelectionWordsBox& b : boxes)
      if (b.owner == s.owner && b.key == p.key) box = &b;
    if (box == nullptr) continue;
    std::vector<Rect> rects = picked_rects(box->key, *box);
    if (rects.empty()) continue;
    const Rect& q = slot == 0 ? rects.front() : rects.back();
    const double m = slot == 0 ? q.x : q.x + q.width;
    const double k = box->scale;
    // Box units become window units: at scale 2 and origin 10, an edge at 30 lands at 70.
    const double x = k * m + box->origin_x, t = k * q.y + box->origin_y, h = k * q.height;
    const double b = t + h;
    // A line scrolled out of the visible part gets neither a drawing nor a hit box; sideways, one
    // unit of tolerance keeps an edge lying on the border.
    if (box->y0 >= b || t >= box->y1 || x < box->x0 - 1 || x > box->x1 + 1) continue;
    if (platform_kind == 2) {
      const double left = slot == 0 ? x - 25 : x;
      push_box(out, left, b, 25, 25, 12.5, colour, 0, 0, 1);
      // The square fills the circle's upper corner next to the text, giving the drop a point that
      // touches the selection edge.
      push_box(out, slot == 0 ? x - 12.5 : x, b, 12.5, 12.5, 0, colour, 0, 0, 1);
    } else {
      push_box(out, x - 1, t, 2, h, 0, colour, 0, 0, 1);
      push_box(out, x - 6, slot == 0 ? t - 11 : b - 1, 12, 12, 6, colour, 0, 0, 1);
    }
    SelectionHandle hit;
    hit.width = 36;
    hit.height = h + 28;
    hit.point_x = x;
    hit.point_y = t + h / 2;
    // The hit box is centred on the drawing: a start drop's circle has its middle at x - 12.5, the
    // same as x - 30.5 plus half of 36.
    hit.left = platform_kind == 2 ? (slot == 0 ? x - 30.5 : x - 5.5) : x - 18;
    hit.top = slot == 0 && platform_kind != 2 ? t - 28 : t;
    slots[size_t(slot)] = hit;
  }
  pop_clip();
}

void keep_handles() { last_handles() = frame_handles(); }

bool point_on_handle(double x, double y) {
  // The live selection is asked first, because the kept boxes can outlast a selection that has
  // since been emptied.
  if (!selection_has_handles()) return false;
  for (const std::optional<SelectionHandle>& h : last_handles())
    if (h && holds(*h, x, y)) return true;
  return false;
}

bool press_on_handle(double x, double y) {
  if (pointer_is_mouse() || !selection_has_handles()) return false;
  const HandleSlots& slots = last_handles();
  int slot = -1;
  // The start is tested first and wins where both hit boxes overlap.
  for (int i = 0; i < 2 && slot < 0; ++i)
    if (slots[size_t(i)] && holds(*slots[size_t(i)], x, y)) slot = i;
  if (slot < 0) return false;
  TextSelection& s = text_selection();
  const auto [start, end] = ordered(s);
  // Copies are needed: start and end point into the selection, and assigning the anchor could
  // overwrite the point still to be read.
  const SelectionPoint first = *start, last = *end;
  // The dragged end is always the focus.
  s.anchor = slot == 0 ? last : first;
  s.focus = slot == 0 ? first : last;
  s.first_word.reset();
  s.handle = slot + 1;
  // The offset leads from the finger to the edge: a press at 108 for an edge at 100 stores -8,
  // which keeps the edge from jumping to the finger.
  s.drag_dx = slots[size_t(slot)]->point_x - x;
  s.drag_dy = slots[size_t(slot)]->point_y - y;
  s.selecting = true;
  const SelectionSources& src = selection_window().sources;
  if (src.scroll_at) s.scroll_id = src.scroll_at(x, y).first;
  publish_selection();
  return true;
}

}  // namespace ulra
