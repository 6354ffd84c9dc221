// Style records laid on nodes through the property setters.
#include "view/style_node.h"

#include <string>

#include "signals/graph.h"
#include "style/check.h"
#include "style/current_theme.h"
#include "view/binding.h"

namespace ulra {

// A field is set in the result if either mask sets it. style_node_commit uses this to remember
// what earlier styles have set.
StyleMask StyleMask::operator|(const StyleMask& o) const {
  StyleMask m;
  m.row = row || o.row;
  m.width = width || o.width;
  m.height = height || o.height;
  m.grow = grow || o.grow;
  m.fills_across = fills_across || o.fills_across;
  m.shrinks = shrinks || o.shrinks;
  m.min_width = min_width || o.min_width;
  m.max_width = max_width || o.max_width;
  m.min_height = min_height || o.min_height;
  m.padding = padding || o.padding;
  m.gap = gap || o.gap;
  m.align = align || o.align;
  m.justify = justify || o.justify;
  m.margin = margin || o.margin;
  m.radius = radius || o.radius;
  m.background = background || o.background;
  m.border = border || o.border;
  m.clip = clip || o.clip;
  return m;
}

void style_warn_unlaid(const StyleLoc& place, const char* name, const std::optional<Len>& value) {
  std::string m = "style_node at ";
  m += place.file_name();
  m += ":" + std::to_string(place.line()) + ": " + name + "=";
  if (value) {
    len_show(*value, m);
  } else {
    m += "none";
  }
  m += " is laid on no node";
  style_report(m, place);
}

// The nearest setting wins: the side, then its axis, then the whole group, then 0. With all 8, x
// 12 and left 2, the result in the order left, top, right, bottom is 2, 8, 12, 8.
std::array<double, 4> style_group_resolve(bool margins, const std::optional<Space>& all,
                                          const std::optional<Space>& x,
                                          const std::optional<Space>& y,
                                          const std::optional<Space>& left,
                                          const std::optional<Space>& top,
                                          const std::optional<Space>& right,
                                          const std::optional<Space>& bottom) {
  auto px = [margins](const std::optional<Space>& s, double otherwise) {
    if (!s) return otherwise;
    return margins ? s->margin_px() : s->px();
  };
  double a = px(all, 0);
  double h = px(x, a), v = px(y, a);
  return {px(left, h), px(top, v), px(right, h), px(bottom, v)};
}

double inner_radius(const EnclosingBox* box, const std::function<double()>& fallback,
                    double extra) {
  // With no enclosing box there is nothing to derive a corner from, so the fallback is the answer.
  if (box == nullptr) return fallback();
  double inset = box->inset(fallback, extra) + extra;
  double outer = box->outer();
  double fb = fallback();
  return corner_resolve(CornerExpr::inset(CornerExpr::fixed(outer), inset, fb), corner_context());
}

namespace {

// A length that can be laid as points: Pct and Within are not, and are reported.
std::optional<double> laid_length(const std::optional<Len>& l, const char* name,
                                  const StyleLoc& place, bool& set) {
  // The flag is cleared first, so a length that is missing or reported leaves the field unset and
  // the setter is not asked for on its account.
  set = false;
  if (!l) return std::nullopt;
  if (l->tag == Len::Pct || l->tag == Len::Within) {
    style_warn_unlaid(place, name, l);
    return std::nullopt;
  }
  set = true;
  return l->points();
}

// A width limit: Within gives its number with the least-across flag.
std::optional<double> laid_limit(const std::optional<Len>& l, const char* name,
                                 const StyleLoc& place, bool& set, bool& across,
                                 bool allow_across) {
  set = false;
  across = false;
  if (!l) return std::nullopt;
  if (l->tag == Len::Pct || (!allow_across && l->tag == Len::Within)) {
    style_warn_unlaid(place, name, l);
    return std::nullopt;
  }
  set = true;
  // Within yields its bare number, and the across flag tells the setter to read it as a
  // least-across limit and not as plain points.
  if (l->tag == Len::Within) {
    across = true;
    return l->x;
  }
  return l->points();
}

uint32_t colour_word(const Theme& theme, const Color& c) {
  // A Data colour carries its own word and does not depend on the theme; other colours are looked
  // up in it.
  if (c.tag == Color::Data) return static_cast<uint32_t>(c.n);
  return static_cast<uint32_t>(theme.color(c));
}

}  // namespace

ResolvedNodeStyle style_node_resolve(const StyleRecord& r, bool main_is_row,
                                     const EnclosingBox* box, const StyleLoc& place,
                                     const Theme* theme_read) {
  ResolvedNodeStyle s;
  StyleMask& m = s.mask;
  // The main direction is that of the container, not the node's own row setting. So w=Full grows
  // the node when main_is_row is true, and fills across when it is false.
  const std::optional<Len>& main = main_is_row ? r.w : r.h;
  const std::optional<Len>& cross = main_is_row ? r.h : r.w;
  // The record's row has three states: negative is unsaid, 0 says no row, and above 0 says row.
  // Only the first leaves the mask clear.
  m.row = r.row >= 0;
  s.row = r.row > 0 ? 1 : 0;
  s.width = laid_length(r.w, "w", place, m.width);
  s.height = laid_length(r.h, "h", place, m.height);
  if (main && (main->tag == Len::Full || main->tag == Len::Grow)) {
    m.grow = true;
    // Full counts as a grow of 1, while Grow brings its own number.
    s.grow = main->tag == Len::Full ? 1.0 : main->x;
  }
  if (cross && (cross->tag == Len::Full || cross->tag == Len::Grow)) {
    m.fills_across = true;
    s.fills_across = true;
  }
  if (r.w && r.w->tag == Len::Cut) {
    m.shrinks = true;
    s.shrinks = true;
  }
  s.min_width = laid_limit(r.min_w, "min_w", place, m.min_width, s.min_width_across, true);
  s.max_width = laid_limit(r.max_w, "max_w", place, m.max_width, s.max_width_across, true);
  bool unused = false;
  s.min_height = laid_limit(r.min_h, "min_h", place, m.min_height, unused, true);
  // Naming a single side marks the whole group as set, and the sides left unsaid resolve to 0. A
  // record with only pl=4 therefore lays 4, 0, 0, 0.
  m.padding = r.p || r.px || r.py || r.pl || r.pt || r.pr || r.pb;
  s.padding = style_group_resolve(false, r.p, r.px, r.py, r.pl, r.pt, r.pr, r.pb);
  m.gap = r.gap.has_value();
  s.gap = r.gap ? r.gap->px() : 0;
  m.align = r.align.has_value();
  s.align = r.align;
  m.justify = r.justify.has_value();
  s.justify = r.justify ? static_cast<int32_t>(*r.justify) : 0;
  m.margin = r.m || r.mx || r.my || r.ml || r.mt || r.mr || r.mb;
  s.margin = style_group_resolve(true, r.m, r.mx, r.my, r.ml, r.mt, r.mr, r.mb);
  // The theme is read only for a radius or a colour, so a record without them does not resolve
  // again when the theme changes.
  const bool needs_theme = r.radius || r.bg || r.border_color;
  // One read of the theme for the record: it is tracked, so a theme change resolves again.
  std::optional<Theme> own;
  if (needs_theme && theme_read == nullptr) own = current_theme();
  // The empty theme only gives the reference something to bind to when the record needs no theme
  // and the caller passed none.
  static const Theme no_theme{};
  const Theme& theme = theme_read != nullptr ? *theme_read : own ? *own : no_theme;
  if (r.radius) {
    m.radius = true;
    // Inner takes its corner from the enclosing box, or 0 without one. InnerOr does the same but
    // falls back to the theme's radius. The other kinds, Around apart, come straight from the
    // theme.
    switch (r.radius->tag) {
      case Radius::Inner:
        s.radius = inner_radius(
            box, [] { return 0.0; }, 0);
        break;
      case Radius::InnerOr: {
        // The theme looks through to the fallback radius.
        double fb = theme.radius(*r.radius);
        s.radius = inner_radius(
            box, [fb] { return fb; }, 0);
        break;
      }
      case Radius::Around:
        style_report(std::string("style_node at ") + place.file_name() + ":" +
                         std::to_string(place.line()) + ": radius=Around is laid on no node",
                     place);
        s.radius = 0;
        break;
      default:
        s.radius = theme.radius(*r.radius);
        break;
    }
  }
  if (r.bg) {
    m.background = true;
    s.background = colour_word(theme, *r.bg);
  }
  // Width and colour share one mask bit because they are laid by one setter. If only one of them
  // is given, the other is laid as 0.
  m.border = r.border || r.border_color;
  s.border_width = r.border ? r.border->px() : 0;
  s.border_colour = r.border_color ? colour_word(theme, *r.border_color) : 0;
  m.clip = r.clip >= 0;
  s.clip = r.clip > 0 ? r.clip : 0;
  return s;
}

void style_node_apply(View v, const std::optional<ResolvedNodeStyle>& previous,
                      const ResolvedNodeStyle& next, const StyleLoc& place) {
  // On the first pass there is no earlier mask, so the new one stands in for it. Fields the style
  // sets are then written and the rest are left alone.
  const StyleMask& old_mask = previous ? previous->mask : next.mask;
  const StyleMask& m = next.mask;
  // Written when the style starts setting it, when it changes, or when the style stops
  // setting it and the unset value differs from the one last written.
  auto wanted = [&](bool old_set, bool new_set, bool equal) {
    // A field that goes from unset to set is written even if the values are equal. One that stays
    // set, or stops being set, is written only when the value differs from the last one.
    bool keep_new = !new_set || (previous && old_set);
    bool keep_old = !old_set || equal;
    return !(keep_new && keep_old);
  };
  auto eq = [&](auto field) { return previous && (*previous).*field == next.*field; };
  if (wanted(old_mask.row, m.row, eq(&ResolvedNodeStyle::row))) set_row(v, next.row != 0, place);
  if (wanted(old_mask.width, m.width, eq(&ResolvedNodeStyle::width)))
    set_width(v, next.width, place);
  if (wanted(old_mask.height, m.height, eq(&ResolvedNodeStyle::height)))
    set_height(v, next.height, place);
  if (wanted(old_mask.grow, m.grow, eq(&ResolvedNodeStyle::grow))) {
    set_grow(v, next.grow, place);
    // The basis is touched only when growing starts or stops. Going from grow 1 to 2 leaves it
    // alone, while going from 1 to 0 clears it.
    bool had_grow = previous && previous->mask.grow && previous->grow > 0;
    bool has_grow = m.grow && next.grow > 0;
    // A growing item starts from no basis; once it stops growing its width rules hold again.
    if (has_grow && !had_grow) set_basis(v, std::optional<double>(0.0), place);
    if (!has_grow && had_grow) set_basis(v, std::optional<double>{}, place);
  }
  if (wanted(old_mask.fills_across, m.fills_across, eq(&ResolvedNodeStyle::fills_across)))
    set_fills_across(v, next.fills_across, place);
  if (wanted(old_mask.shrinks, m.shrinks, eq(&ResolvedNodeStyle::shrinks)))
    set_shrinks(v, next.shrinks, place);
  if (wanted(old_mask.min_width, m.min_width,
             eq(&ResolvedNodeStyle::min_width) && eq(&ResolvedNodeStyle::min_width_across)))
    set_min_width(v, next.min_width, next.min_width_across ? 1 : 0, place);
  if (wanted(old_mask.max_width, m.max_width,
             eq(&ResolvedNodeStyle::max_width) && eq(&ResolvedNodeStyle::max_width_across)))
    set_max_width(v, next.max_width, next.max_width_across ? 1 : 0, place);
  if (wanted(old_mask.min_height, m.min_height, eq(&ResolvedNodeStyle::min_height)))
    set_min_height(v, next.min_height, place);
  if (wanted(old_mask.padding, m.padding, eq(&ResolvedNodeStyle::padding)))
    set_padding(v, next.padding, place);
  if (wanted(old_mask.gap, m.gap, eq(&ResolvedNodeStyle::gap))) set_gap(v, next.gap, place);
  // One align value is spread over three setters. A value that is missing or not named here ends
  // in the last branch, which lays an empty LinesUp.
  if (wanted(old_mask.align, m.align, eq(&ResolvedNodeStyle::align))) {
    std::optional<Align> a = next.align;
    if (a == Align::AStart) {
      set_lines_up(v, std::optional<LinesUp>(LinesUp::start), place);
    } else if (a == Align::ACenter) {
      set_lines_up(v, std::optional<LinesUp>(LinesUp::center), place);
    } else if (a == Align::AEnd) {
      set_lines_up(v, std::optional<LinesUp>(LinesUp::end), place);
    } else if (a == Align::AFirstLine) {
      set_lines_up_middle(v, true, place);
    } else if (a == Align::ABaseline) {
      set_lines_up_baseline(v, true, place);
    } else {
      set_lines_up(v, std::optional<LinesUp>{}, place);
    }
  }
  if (wanted(old_mask.justify, m.justify, eq(&ResolvedNodeStyle::justify)))
    set_lies_along(v, static_cast<LiesAlong>(next.justify), place);
  if (wanted(old_mask.margin, m.margin, eq(&ResolvedNodeStyle::margin)))
    set_margin(v, next.margin, place);
  if (wanted(old_mask.radius, m.radius, eq(&ResolvedNodeStyle::radius)))
    set_radius(v, next.radius, place);
  if (wanted(old_mask.background, m.background, eq(&ResolvedNodeStyle::background)))
    set_ground(v, next.background, place);
  if (wanted(old_mask.border, m.border,
             eq(&ResolvedNodeStyle::border_width) && eq(&ResolvedNodeStyle::border_colour)))
    set_edge(v, Edge{next.border_width, next.border_colour}, place);
  if (wanted(old_mask.clip, m.clip, eq(&ResolvedNodeStyle::clip)))
    set_clips(v, next.clip != 0, 0, place);
}

void style_node_commit(View v, std::optional<ResolvedNodeStyle>& cell, ResolvedNodeStyle next,
                       const StyleLoc& place) {
  // The apply step must see the style's own mask, so the masks are joined only afterwards. Once a
  // background has been set, its bit stays in the cell. If the next style leaves it out, the unset
  // value is written once, and later styles without it compare equal and write nothing.
  style_node_apply(v, cell, next, place);
  if (cell) next.mask = cell->mask | next.mask;
  cell = std::move(next);
}

// -- State signals --

namespace {

// The first read makes the signal, starting from whether the target lies inside the node.
bool read_state(View v, std::optional<Signal<int32_t>> Node::*field, NodeId target) {
  // A node that has gone reads as false and no signal is made.
  Node* n = node_from_handle(v);
  if (n == nullptr) return false;
  if (!(n->*field)) {
    // The signal starts at 1 if the target is live and lies inside this node. On later reads the
    // signal already exists, so the target passed in is not looked at again.
    bool inside = v.tree->is_live(target) && v.tree->is_inside(v.slot, target.slot);
    (n->*field).emplace(inside ? 1 : 0);
  }
  return (n->*field)->get() != 0;
}

}  // namespace

// The target is taken from v.tree before read_state checks the node, so the view must carry a tree
// even if its node may have gone.
bool is_hovered(View v) { return read_state(v, &Node::hovered_signal, v.tree->hover_target); }

bool is_pressed(View v) { return read_state(v, &Node::pressed_signal, v.tree->press_target); }

// -- The binder --

void bind_style_set(View v, std::function<StyleSet()> style, bool main_is_row, NodeStates states,
                    const StyleLoc& place) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return;
  // The cell holds the style last laid and is shared with the callback below. It starts empty, so
  // the first commit writes each field the style sets.
  auto cell = std::make_shared<std::optional<ResolvedNodeStyle>>();
  auto resolve = [v, style = std::move(style), main_is_row, states, place]() {
    // The style, the theme and the states are read inside the watched function, so a change in a
    // tracked one resolves the record again.
    StyleSet set = style();
    // The theme is read once, tracked, for the dark block and the record's values.
    const Theme theme = current_theme();
    bool dark = theme.dark != 0;
    // A state with no getter counts as off.
    auto on = [](const std::function<bool()>& f) { return f ? f() : false; };
    StyleRecord r = StyleSet::for_state(set, false, dark, on(states.selected), is_hovered(v),
                                        on(states.focused), is_pressed(v), on(states.disabled));
    // No enclosing box is passed, so an Inner radius resolves to 0 here and InnerOr to the theme's
    // fallback. The theme already read is handed on, which spares a second read.
    return style_node_resolve(r, main_is_row, nullptr, place, &theme);
  };
  std::function<void()> dispose;
  // The watch is made inside owns, so it belongs to the node. The resolver is moved into it and
  // cannot be used here afterwards.
  v.owns([&] {
    dispose = watch_value<ResolvedNodeStyle>(
        *v.tree, std::move(resolve),
        [](const ResolvedNodeStyle& a, const ResolvedNodeStyle& b) { return a == b; },
        [v, cell, place](const ResolvedNodeStyle& next) {
          // The node may have gone by the time a new value arrives, and then nothing is laid.
          if (node_alive(v)) style_node_commit(v, *cell, next, place);
        },
        true);
  });
  // Making the watch can run the style, so the node is looked up again and n is not reused. If it
  // is still there it keeps the disposer; if not, the watch is ended at once, since no node is
  // left to end it later.
  if (Node* m = node_from_handle(v)) {
    m->disposers.push_back(std::move(dispose));
  } else if (dispose) {
    dispose();
  }
}

}  // namespace ulra
