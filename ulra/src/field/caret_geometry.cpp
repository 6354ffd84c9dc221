// Where a field's caret is drawn and how window points become carets and selections.
#include <algorithm>
#include <cmath>

#include "field/field_window.h"
#include "hostapi/facades.h"
#include "text/grapheme.h"
#include "text/text_layout.h"

namespace ulra {

namespace {

int32_t platform_of(const FieldWindow* w) { return w ? w->platform_kind : host_platform_kind(); }

}  // namespace

std::optional<Placement> TextField::placement() const {
  if (placement_node) {
    if (!window || !window->placed_run) return std::nullopt;
    if (auto run = window->placed_run(*placement_node)) {
      Placement p = *run;
      p.content_x = content_origin.first;
      p.content_y = content_origin.second;
      return p;
    }
    return Placement{content_origin.first, content_origin.second, 0, 0, 0};
  }
  if (!window) return std::nullopt;
  auto it = window->placements.find(node_id);
  if (it == window->placements.end()) return std::nullopt;
  return it->second;
}

std::optional<std::pair<double, double>> TextField::to_content_point(double x, double y) const {
  auto p = placement();
  if (!p) return std::make_pair(x, y);
  if (!(p->scale > 0)) return std::nullopt;
  return std::make_pair((x - p->window_x) / p->scale + p->content_x,
                        (y - p->window_y) / p->scale + p->content_y);
}

FieldRect TextField::caret_rect(double x, double y, double w, double h) const {
  auto p = placement();
  if (!p) return {x, y, w, h};
  double s = p->scale;
  return {(x - p->content_x) * s + p->window_x, (y - p->content_y) * s + p->window_y, w * s, h * s};
}

void TextField::set_box(const FieldBox& b) {
  origin = {b.x + b.inset_left - scroll_x, b.y + b.inset_top - scroll_y};
  box = {b.x, b.y, b.w, b.h};
}

std::pair<double, int32_t> TextField::caret_position(int32_t index) const {
  if (!layout) return {0, 0};
  bool at_side = index == caret && caret == caret_side && composition.empty();
  return layout->position_at_side(index, at_side);
}

FieldRect TextField::caret_box(int32_t index) const {
  auto [x, line] = caret_position(index);
  double H = line_height();
  double cx = std::max(box.x, std::min(x + origin.first - 1, box.x + box.w - 2));
  double top = line * H + origin.second;
  if (platform_of(window) == 2) return {cx, top, 2, H};
  return {cx, top + 2, 2, H - 4};
}

void TextField::place_caret_at(double x, double y) {
  if (!layout) return;
  double H = line_height();
  int64_t count = int64_t(layout->line_count());
  int64_t line = 0;
  if (count >= 2 && H > 0)
    line = std::clamp<int64_t>(int64_t(std::floor((y - origin.second) / H)), 0, count - 1);
  auto [index, at_end] = layout->index_on_line(x - origin.first, int32_t(line));
  caret = std::clamp(index, 0, length());
  caret_side = at_end ? caret : -1;
}

void TextField::extend_to_point(double x, double y, double now) {
  auto p = to_content_point(x, y);
  if (!p) return;
  auto keep = weak_from_this().lock();
  last_activity_ms = now;
  menu_wanted = selection_handles_wanted = false;
  if (!layout) return;
  if (!composition.empty()) {
    edit(edit_kind::commit, u"", 0, 0, now);
    if (removed) return;
  }
  place_caret_at(p->first, p->second);
}

std::pair<int32_t, int32_t> TextField::unit_range_at(int32_t i, bool hard_line) const {
  if (hard_line) return {hard_line_edge(text, i, -1), hard_line_edge(text, i, 1)};
  if (secret) return {0, length()};
  return word_range_at(text, i);
}

void TextField::select_unit_at_caret(bool hard_line) {
  auto r = unit_range_at(caret, hard_line);
  if (r.first < r.second) {
    anchor = r.first;
    caret = r.second;
  }
  unit_origin = {anchor, caret};
}

void TextField::caret_at_point(double x, double y, bool hard_line) {
  if (!layout) return;
  int32_t e = std::clamp(layout->index_at(x - origin.first, y - origin.second), 0, length());
  auto r = unit_range_at(e, hard_line);
  auto [os, oe] = unit_origin;
  if (e < os) {
    anchor = oe;
    caret = r.first < r.second ? r.first : e;
  } else {
    anchor = os;
    caret = e < r.second ? r.second : std::max(oe, e);
  }
  anchor = std::clamp(anchor, 0, length());
  caret = std::clamp(caret, 0, length());
}

bool TextField::select_word_at(double x, double y, double now) {
  if (!layout) return false;
  auto keep = weak_from_this().lock();
  if (!composition.empty()) {
    edit(edit_kind::commit, u"", 0, 0, now);
    if (removed || !layout) return false;
  }
  int32_t e = std::clamp(layout->index_at(x - origin.first, y - origin.second), 0, length());
  auto r = word_range_at(text, e);
  last_activity_ms = now;
  caret_handle_wanted = false;
  caret_side = -1;
  menu_wanted = true;
  if (r.first >= r.second || secret) {
    caret = anchor = e;
    selection_handles_wanted = false;
    return false;
  }
  anchor = r.first;
  caret = r.second;
  unit_origin = r;
  selection_handles_wanted = true;
  return true;
}

void TextField::drag_handle_to(int32_t which, double x, double y, double offset) {
  if (!layout) return;
  // The caret handle carries the caret alone: nothing gets selected.
  if (which < 2) {
    place_caret_at(x, y - offset - line_height() * 0.5);
    anchor = caret;
    return;
  }
  int32_t n = length();
  int32_t f = std::clamp(
      layout->index_at(x - origin.first, y - offset - line_height() * 0.5 - origin.second), 0, n);
  auto [s, e] = selection_range();
  // The handles never cross: at least one cluster stays selected (never half a pair).
  if (which == 2) {
    anchor = e;
    caret = std::min(f, int32_t(std::max<int64_t>(grapheme_prev(text, e), 0)));
  } else {
    anchor = s;
    caret = std::max(f, int32_t(std::min<int64_t>(grapheme_next(text, s), n)));
  }
}

bool TextField::caret_handle_hit(double x, double y) const {
  if (!caret_handle_shown) return false;
  double dx = x - caret_handle_at.first, dy = y - (caret_handle_at.second + 17.67766952966369);
  return dx * dx + dy * dy <= 20.5 * 20.5;
}

int32_t TextField::selection_handle_hit(double x, double y) const {
  if (!selection_handles_placed) return 0;
  auto near = [&](double cx, double cy) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 20.5 * 20.5;
  };
  if (near(end_handle_at.first + 12.5, end_handle_at.second + 12.5)) return 3;
  if (near(start_handle_at.first - 12.5, start_handle_at.second + 12.5)) return 2;
  return 0;
}

TextLayoutPtr placeholder_layout(const FieldBox& b) {
  auto lay = [&](const String& s) {
    return layout_text_lines(s, b.text_size, 400, 1e9, false, 0, b.line_height, b.exact_overflow, 0,
                             0);
  };
  TextLayoutPtr first = lay(b.placeholder);
  double inner = b.w - b.inset_left - b.inset_right;
  return fit_shorter_or_ellipsize(b.placeholder, first, b.placeholder_shorter, inner, lay);
}

}  // namespace ulra
