// Presses on field nodes: placing the caret, drag selection, word and line presses, Shift
// extension, the field's scroll bar, and on touch the long press and the handles. Every call
// out (focus, edits, timers) may remove the field, so the field is looked up again by node id.
#include <algorithm>
#include <cmath>

#include "field/field_window.h"
#include "hostapi/facades.h"
#include "text/text_layout.h"

namespace ulra {

namespace {

// Keeps one record per field node for the press in progress. field_press_start, field_handle_press
// or field_bar_press opens a press, field_press_move advances it and field_press_end closes it.
// `engaged` decides who gets the moves: while it is false they are offered to the scroll hook, and
// once true they go to the bar, a handle or the selection. On platform kind 2 the start only arms
// a timer, and field_long_press engages the field later.
FieldPress* press_of(FieldWindow& w, int32_t node) {
  auto it = w.presses.find(node);
  return it == w.presses.end() ? nullptr : &it->second;
}

// The closure is swapped for an empty one before it runs, so a repeated or nested call cancels
// nothing twice.
void cancel_timer(FieldPress& p) {
  auto cancel = std::move(p.cancel_timer);
  p.cancel_timer = [] {};
  if (cancel) cancel();
}

}  // namespace

std::optional<int32_t> field_node_at(FieldWindow& w, double x, double y) {
  if (!w.node_at) return std::nullopt;
  auto hit = w.node_at(x, y);
  if (hit && w.field(*hit)) return hit;
  return std::nullopt;
}

void nudge_field_at(FieldWindow& w, int32_t node, double x, double y, double t) {
  TextField* f = w.field(node);
  if (!f) return;
  auto p = f->to_content_point(x, y);
  if (!p) return;
  f->last_activity_ms = t;
  f->menu_wanted = f->selection_handles_wanted = false;
  if (!f->layout) return;
  // An open composition is committed before the caret moves. `keep` holds the record alive while
  // edit handlers run, though they may still take the field out of the window.
  if (!f->composition.empty()) {
    TextFieldPtr keep = w.fields[node];
    keep->edit(edit_kind::commit, u"", 0, 0, t);
    f = w.field(node);
    if (!f || !f->layout) return;
  }
  f->place_caret_at(p->first, p->second);
  f->anchor = f->caret;
}

bool field_press_start(FieldWindow& w, int32_t node, double x, double y, double t) {
  FieldPress* p = press_of(w, node);
  if (!p || !w.field(node)) return false;
  cancel_timer(*p);
  p->press_at = std::make_pair(x, y);
  p->engaged = p->moved = p->menu_after_release = false;
  p->handle = 0;
  p->sideways = false;
  p->velocity.clear();
  p->velocity.push_back({t, y});
  if (w.press_began) {
    w.press_began(node, x, y, t);
    p = press_of(w, node);
    if (!p || !w.field(node)) return false;
  }
  // A touch may turn out to be a scroll, so focus and caret stay put and the answer is false. A
  // press at 1000 ms is due as a long press at 1400; the closure carries the node id because `p`
  // may be gone by then.
  if (w.platform_kind == 2) {
    if (w.schedule)
      p->cancel_timer = w.schedule(node, t + 400, [&w, node] {
        run_reporting_selection(w, [&] { field_long_press(w, node, host_now_ms()); });
      });
    return false;
  }
  // Each tap is measured against the one before it, not the first of the run: taps at 0, 400 and
  // 800 ms in one spot count 1, 2, 3.
  int32_t count =
      (t <= p->tap.time + 500 && std::abs(x - p->tap.x) <= 4 && std::abs(y - p->tap.y) <= 4)
          ? p->tap.count + 1
          : 1;
  p->tap = {count, t, x, y};
  p->tap_count = count;
  // Stored for the whole press, so a drag keeps its Shift behaviour after the key is let go.
  p->shift_held = (host_modifiers() & 1) != 0;
  bool shift = p->shift_held;
  if (w.focus_node) w.focus_node(node);
  if (!w.field(node) || !press_of(w, node)) return false;
  if (shift) {
    TextFieldPtr keep = w.fields[node];
    keep->extend_to_point(x, y, t);
  } else {
    nudge_field_at(w, node, x, y, t);
    if (TextField* f = w.field(node); f && count > 1) f->select_unit_at_caret(count != 2);
  }
  if (FieldPress* again = press_of(w, node)) again->engaged = true;
  fields_changed(w);
  return true;
}

bool field_press_move(FieldWindow& w, int32_t node, double x, double y, double t) {
  FieldPress* p = press_of(w, node);
  if (!p) return false;
  p->velocity.push_back({t, y});
  if (p->press_at) {
    // Each axis is tested alone: with a slop of 6, a shift of (5, 5) is no move. `moved` stays set
    // if the pointer returns.
    double slop = w.press_slop();
    if (std::abs(x - p->press_at->first) > slop || std::abs(y - p->press_at->second) > slop) {
      p->moved = true;
      if (!p->engaged) cancel_timer(*p);
    }
  }
  if (!p->engaged) {
    if (!w.scroll_drag || !w.scroll_drag(node, x, y, t)) return false;
    // The press is now a scroll of the field; its end flings it.
    if (FieldPress* again = press_of(w, node)) again->sideways = true;
    return true;
  }
  TextField* f = w.field(node);
  if (!f) return false;
  if (p->bar_drag) {
    double delta = y - p->bar_last.first;
    p->bar_last = {y, t};
    // The step counts from the last move, so 10 px at a ratio of 4 scrolls 40. The inner max keeps
    // the clamp's bounds in order if the maximum is negative.
    FieldScroll& sc = w.scrolls[node];
    double ratio = w.bars.count(node) ? w.bars[node].content_per_pixel : 1;
    sc.offset = std::clamp(sc.offset + delta * ratio, 0.0, std::max(0.0, sc.maximum));
    fields_changed(w);
    return true;
  }
  if (p->handle != 0) {
    if (w.handle_drag) {
      if (auto c = f->to_content_point(x, y))
        f->drag_handle_to(p->handle, c->first, c->second, w.handle_drag->offset);
    }
  } else if (p->menu_after_release) {
    // A drag after a long press hides the menu; field_press_end asks for it again.
    if (auto c = f->to_content_point(x, y)) {
      f->caret_at_point(c->first, c->second, false);
      f->menu_wanted = false;
    }
  } else if (f->layout) {
    if (auto c = f->to_content_point(x, y)) {
      if (p->tap_count <= 1 || p->shift_held)
        f->place_caret_at(c->first, c->second);
      else
        f->caret_at_point(c->first, c->second, p->tap_count != 2);
    }
  }
  fields_changed(w);
  return true;
}

// With `released` false the press was abandoned: no menu changes and any fling is zero, but the
// record is still cleared.
void field_press_end(FieldWindow& w, int32_t node, double x, double y, bool released) {
  FieldPress* p = press_of(w, node);
  if (!p) return;
  cancel_timer(*p);
  TextField* f = w.field(node);
  if (released && p->handle != 0 && f) {
    // A caret handle toggles the menu only if let go near where it was pressed; a selection handle
    // asks for it wherever it ends.
    if (p->handle == 1) {
      double slop = w.press_slop();
      if (p->press_at && std::abs(x - p->press_at->first) <= slop &&
          std::abs(y - p->press_at->second) <= slop)
        f->menu_wanted = !f->menu_wanted;
    } else {
      f->menu_wanted = true;
    }
    fields_changed(w);
  }
  if (released && p->menu_after_release && f) {
    f->menu_wanted = true;
    fields_changed(w);
  }
  if (p->sideways && w.sideways_fling) {
    double v = 0;
    // The last two samples give the speed: y from 100 to 112 over 16 ms is 0.75 px per ms. Equal
    // times give 0 instead of a division by zero.
    if (released && p->velocity.size() >= 2) {
      auto [t1, y1] = p->velocity.back();
      auto [t0, y0] = p->velocity[p->velocity.size() - 2];
      v = t1 > t0 ? (y1 - y0) / (t1 - t0) : 0;
    }
    p->sideways = false;
    w.sideways_fling(node, std::clamp(v, -8.0, 8.0));
    p = press_of(w, node);
    if (!p) return;
  }
  // Must precede the reset of `handle` below. `tap` is left alone so the next press can count on
  // from it.
  if (p->handle != 0) w.handle_drag.reset();
  p->press_at.reset();
  p->handle = 0;
  p->bar_drag = p->engaged = p->menu_after_release = false;
}

bool field_handle_press(FieldWindow& w, double x, double y, double t) {
  int32_t id = w.focused_id;
  FieldPress* p = press_of(w, id);
  TextField* f = w.field(id);
  if (!p || !f) return false;
  auto c = f->to_content_point(x, y);
  if (!c) return false;
  // The offset is where the pointer took hold: a handle at y 40 pressed at 46 gives 6, which
  // field_press_move passes on with each drag.
  int32_t h = f->selection_handle_hit(c->first, c->second);
  double offset = 0;
  if (h == 3)
    offset = c->second - f->end_handle_at.second;
  else if (h == 2)
    offset = c->second - f->start_handle_at.second;
  else if (f->caret_handle_hit(c->first, c->second)) {
    h = 1;
    offset = c->second - f->caret_handle_at.second;
  } else {
    return false;
  }
  (void)t;
  cancel_timer(*p);
  p->press_at = std::make_pair(x, y);
  p->engaged = true;
  p->menu_after_release = false;
  p->handle = h;
  w.handle_drag = HandleDrag{id, offset, h};
  if (h != 1) f->menu_wanted = false;
  if (w.capture_pointer) w.capture_pointer(id);
  fields_changed(w);
  return true;
}

bool field_bar_press(FieldWindow& w, int32_t node, double x, double y, double t) {
  if (w.pointer_is_mouse && !w.pointer_is_mouse()) return false;
  FieldPress* p = press_of(w, node);
  auto bar = w.bars.find(node);
  // The scroll record must exist, since field_press_move indexes `scrolls` and would otherwise
  // create an empty one.
  if (!p || bar == w.bars.end() || !w.scrolls.count(node) || !bar->second.near(x, y)) return false;
  cancel_timer(*p);
  p->press_at = std::make_pair(x, y);
  p->engaged = p->bar_drag = true;
  p->bar_last = {y, t};
  fields_changed(w);
  return true;
}

void field_long_press(FieldWindow& w, int32_t node, double now) {
  FieldPress* p = press_of(w, node);
  if (!p) return;
  if (w.is_pressed && !w.is_pressed(node)) {
    field_press_end(w, node, 0, 0, false);
    return;
  }
  // A press that has moved, been taken or already ended selects nothing.
  if (p->moved || p->engaged || !p->press_at) return;
  auto at = *p->press_at;
  if (w.focus_node) w.focus_node(node);
  p = press_of(w, node);
  if (!p) return;
  p->engaged = true;
  TextField* f = w.field(node);
  if (!f) return;
  if (auto c = f->to_content_point(at.first, at.second)) {
    TextFieldPtr keep = w.fields[node];
    bool word = keep->select_word_at(c->first, c->second, now);
    if (word && (p = press_of(w, node))) p->menu_after_release = true;
  }
  fields_changed(w);
}

void set_hovered_field(FieldWindow& w, int32_t node) {
  int32_t old = w.hovered_field;
  w.hovered_field = node;
  bool changed = false;
  // Node 0 stands for no field: the old flag is cleared and none is set.
  for (int32_t id : {old, node}) {
    auto it = w.scrolls.find(id);
    if (it == w.scrolls.end()) continue;
    bool hovered = id == node && node != 0;
    if (it->second.hovered != hovered) {
      it->second.hovered = hovered;
      changed = true;
    }
  }
  if (changed) fields_changed(w);
}

}  // namespace ulra
