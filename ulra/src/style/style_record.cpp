#include "style/style_record.h"

namespace ulra {
namespace {

template <class T>
const std::optional<T>& pick(const std::optional<T>& base, const std::optional<T>& over) {
  return over ? over : base;
}

int8_t pick_flag(int8_t base, int8_t over) { return over != -1 ? over : base; }

// A finer field of the override, else unset when a coarser one of the override
// shadows it, else the base's.
std::optional<Space> finer(const std::optional<Space>& base, const std::optional<Space>& over,
                           bool shadowed) {
  if (over) return over;
  if (shadowed) return std::nullopt;
  return base;
}

}  // namespace

StyleRecord StyleRecord::merge(const StyleRecord& b, const StyleRecord& o) {
  StyleRecord r;
  r.row = pick_flag(b.row, o.row);
  r.w = pick(b.w, o.w);
  r.h = pick(b.h, o.h);
  r.min_w = pick(b.min_w, o.min_w);
  r.max_w = pick(b.max_w, o.max_w);
  r.min_h = pick(b.min_h, o.min_h);
  r.max_h = pick(b.max_h, o.max_h);
  r.p = pick(b.p, o.p);
  r.px = finer(b.px, o.px, bool(o.p));
  r.py = finer(b.py, o.py, bool(o.p));
  r.pl = finer(b.pl, o.pl, o.p || o.px);
  r.pr = finer(b.pr, o.pr, o.p || o.px);
  r.pt = finer(b.pt, o.pt, o.p || o.py);
  r.pb = finer(b.pb, o.pb, o.p || o.py);
  r.m = pick(b.m, o.m);
  r.mx = finer(b.mx, o.mx, bool(o.m));
  r.my = finer(b.my, o.my, bool(o.m));
  r.ml = finer(b.ml, o.ml, o.m || o.mx);
  r.mr = finer(b.mr, o.mr, o.m || o.mx);
  r.mt = finer(b.mt, o.mt, o.m || o.my);
  r.mb = finer(b.mb, o.mb, o.m || o.my);
  r.gap = pick(b.gap, o.gap);
  r.align = pick(b.align, o.align);
  r.justify = pick(b.justify, o.justify);
  r.bg = pick(b.bg, o.bg);
  r.radius = pick(b.radius, o.radius);
  r.border = pick(b.border, o.border);
  r.border_color = pick(b.border_color, o.border_color);
  r.dashed = pick_flag(b.dashed, o.dashed);
  r.shadow = pick(b.shadow, o.shadow);
  r.clip = pick_flag(b.clip, o.clip);
  r.opacity = pick(b.opacity, o.opacity);
  r.extra = o.extra != -1 ? o.extra : b.extra;
  return r;
}

StyleRecord StyleRecord::merge_over(const StyleRecord& base, const StyleRecord& over) {
  StyleRecord r = merge(base, over);
  if (base.bg && over.bg && base.bg->tag != Color::Clear) r.bg = Color::over(*base.bg, *over.bg);
  return r;
}

StyleRecord StyleSet::for_state(const StyleSet& set, bool narrow, bool dark, bool selected,
                                bool hovered, bool focused, bool pressed, bool disabled) {
  const bool on[style_state_count] = {narrow, dark, selected, hovered, focused, pressed, disabled};
  StyleRecord r = set.base;
  for (int i = 0; i < style_state_count; ++i) {
    if (!on[i] || !set.states[i]) continue;
    bool layered = i == int(StyleState::Hovered) || i == int(StyleState::Pressed);
    r = layered ? StyleRecord::merge_over(r, *set.states[i])
                : StyleRecord::merge(r, *set.states[i]);
  }
  return r;
}

StyleSet StyleSet::merge(const StyleSet& a, const StyleSet& b) {
  StyleSet r;
  r.base = StyleRecord::merge(a.base, b.base);
  for (int i = 0; i < style_state_count; ++i) {
    if (a.states[i] && b.states[i])
      r.states[i] = StyleRecord::merge(*a.states[i], *b.states[i]);
    else
      r.states[i] = a.states[i] ? a.states[i] : b.states[i];
  }
  return r;
}

TextStyle TextStyle::merge(const TextStyle& b, const TextStyle& o) {
  TextStyle r;
  r.size = pick(b.size, o.size);
  r.weight = pick(b.weight, o.weight);
  r.color = pick(b.color, o.color);
  r.w = pick(b.w, o.w);
  r.center = pick_flag(b.center, o.center);
  r.wrap = pick_flag(b.wrap, o.wrap);
  r.tracking = pick(b.tracking, o.tracking);
  r.max_lines = pick(b.max_lines, o.max_lines);
  r.leading = pick(b.leading, o.leading);
  r.tabular = pick_flag(b.tabular, o.tabular);
  r.balance = pick_flag(b.balance, o.balance);
  return r;
}

TextStyle TextStyleSet::for_state(const TextStyleSet& set, bool narrow, bool dark) {
  TextStyle r = set.base;
  if (narrow && set.narrow) r = TextStyle::merge(r, *set.narrow);
  if (dark && set.dark) r = TextStyle::merge(r, *set.dark);
  return r;
}

}  // namespace ulra
