// Property writers into layout styles, the text sizing rule, and the Says record.
#include "layout/properties.h"

#include "layout/engine.h"

namespace ulra {

// Turns plain property values into LayoutStyle fields, applies the sizing rule for text nodes, and
// builds and compares SaysRecord values. Lengths go through the set_ functions, which normalise
// the unit and raise the style's change_count; alignment, flag and text-sizing fields are assigned
// directly and leave that count alone. The writers that return bool touch the style only when it
// differs, so a caller marks layout only for a real change.
void write_gap(LayoutStyle& s, double v) {
  set_column_gap(s, points(v));
  set_row_gap(s, points(v));
}

// Percents run to 100 because resolve_length divides by 100: 0.5 is stored as 50, which gives 100
// against a base of 200.
void write_width_fraction(LayoutStyle& s, double v) { set_width(s, percent(v * 100)); }
void write_height_fraction(LayoutStyle& s, double v) { set_height(s, percent(v * 100)); }

void write_max_height(LayoutStyle& s, std::optional<double> v) {
  set_max_height(s, v ? points(*v) : undefined_length());
}

void write_min_height(LayoutStyle& s, std::optional<double> v) {
  set_min_height(s, v ? points(*v) : undefined_length());
}

// Any nonzero flag caps. A capped 300 resolves to 200 when 200 is available, and to 300 when 500
// is.
StyleLength width_limit(std::optional<double> v, int32_t flag) {
  if (!v) return undefined_length();
  return flag ? capped_points(*v) : points(*v);
}

// No value writes 4, the code write_fills_across puts in align_self.
void write_lines_up(LayoutStyle& s, std::optional<LinesUp> v) {
  s.align_items = !v ? 4 : *v == LinesUp::start ? 1 : *v == LinesUp::center ? 2 : 3;
}

void write_lies_along(LayoutStyle& s, LiesAlong v) {
  s.justify = v == LiesAlong::start ? 1 : v == LiesAlong::center ? 2 : v == LiesAlong::end ? 3 : 7;
}

void write_aspect(LayoutStyle& s, double v) { s.aspect_ratio = v; }
void write_nowhere(LayoutStyle& s, bool v) { s.display = v ? 1 : 0; }
// 0 hands the choice back to the parent's align_items, see align_self_of.
void write_fills_across(LayoutStyle& s, bool v) { s.align_self = v ? 4 : 0; }

bool write_shrink_off(LayoutStyle& s) {
  if (!defined(s.natural_width_cap)) return false;
  s.natural_width_cap = kUndefined;
  return true;
}

bool apply_text_sizing(LayoutStyle& s, bool in_row, double look_size, int32_t shrink_exempt,
                       double text_scale) {
  bool changed = false;
  double shrink = in_row ? 1.0 : 0.0;
  if (s.shrink != shrink) {
    s.shrink = shrink;
    changed = true;
  }
  // Size 16 at text scale 1.5 gives 4 * 16 * 1.5 = 96. Otherwise the cap is undefined, which also
  // clears one left from an earlier row.
  double cap = in_row && shrink_exempt == 0 ? kTextCapFactor * look_size * text_scale : kUndefined;
  if (!same(s.natural_width_cap, cap)) {
    s.natural_width_cap = cap;
    changed = true;
  }
  return changed;
}

std::shared_ptr<const SaysRecord> SaysRecord::make(
    int32_t role, std::u16string label, std::u16string description, std::u16string value_text,
    std::optional<SaysRange> range, std::optional<int32_t> checked, int32_t expanded,
    int32_t selected, int32_t pressed, std::vector<SaysAction> actions) {
  // position is not a parameter, so it keeps its default of -1.
  auto r = std::make_shared<SaysRecord>();
  r->role = role;
  r->label = std::move(label);
  r->description = std::move(description);
  r->value_text = std::move(value_text);
  r->range = range;
  r->checked = checked;
  r->expanded = expanded;
  r->selected = selected;
  r->pressed = pressed;
  r->actions = std::move(actions);
  return r;
}

bool says_equal(const std::shared_ptr<const SaysRecord>& a,
                const std::shared_ptr<const SaysRecord>& b) {
  // Two nulls are equal, one null is not; past this line both can be dereferenced.
  if (!a || !b) return !a && !b;
  if (a->role != b->role || a->label != b->label || a->description != b->description ||
      a->value_text != b->value_text)
    return false;
  if (a->range.has_value() != b->range.has_value()) return false;
  if (a->range && (a->range->min != b->range->min || a->range->now != b->range->now ||
                   a->range->max != b->range->max))
    return false;
  if (a->checked != b->checked || a->position != b->position) return false;
  if (a->expanded != b->expanded || a->selected != b->selected || a->pressed != b->pressed)
    return false;
  // Actions are compared in order, so the same actions rearranged count as a change.
  if (a->actions.size() != b->actions.size()) return false;
  for (size_t i = 0; i < a->actions.size(); ++i)
    if (a->actions[i].kind != b->actions[i].kind || a->actions[i].name != b->actions[i].name)
      return false;
  return true;
}

}  // namespace ulra
