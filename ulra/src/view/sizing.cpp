// The layout side of nodes: the size rules a node keeps (shrink factor, width limits) turned
// into its layout style, the fit of a mounted row item to its single text child, and the
// automatic shrink of text that lies in a row.
#include "layout/properties.h"
#include "signals/graph.h"
#include "view/tree.h"

namespace ulra {

namespace {

bool row_direction(int32_t d) { return d == 1 || d == 3; }

bool same_cap(double a, double b) { return a == b || (a != a && b != b); }

// Write a width limit through its setter when it differs; answer whether they did.
bool put_min_width(LayoutStyle& s, const StyleLength& v) {
  if (s.min_width == v) return false;
  set_min_width(s, v);
  return true;
}

bool put_max_width(LayoutStyle& s, const StyleLength& v) {
  if (s.max_width == v) return false;
  set_max_width(s, v);
  return true;
}

}  // namespace

bool Tree::shows_text(int32_t slot) const {
  const PaintRecord& p = node(slot).paint;
  return !p.words.empty() || !p.words_runs.empty();
}

bool Tree::shows_plain_text(int32_t slot) const {
  return shows_text(slot) && node(slot).paint.words_look.wraps == 0;
}

bool Tree::lays_along_row(int32_t slot) const {
  int32_t p = parent_skipping(slot);
  return p >= 0 && row_direction(node(p).layout.style.direction);
}

double Tree::text_scale_of(int32_t slot) const {
  const Node& n = node(slot);
  if (n.inherited_mark != 0 || n.ignores_text_scale || !text_scale) return 1.0;
  // Read untracked: the scale is no dependency of whatever computation applies a rule.
  return untracked([&] { return text_scale(); });
}

double Tree::natural_text_width(int32_t slot) const {
  const Node& n = node(slot);
  if (!plain_measure) return 0;
  return plain_measure(n.paint.words, n.paint.words_look, -1.0, text_scale_of(slot)).width;
}

// -- Size rules kept on the node --

StyleLength Tree::wanted_max_width(int32_t slot) const {
  const Node& n = node(slot);
  // Nearest ancestor that is not transparent; with none the node is not in a column.
  int32_t p = parent_skipping(slot);
  bool in_column = p >= 0 && !row_direction(node(p).layout.style.direction);
  bool fits_text = shows_plain_text(slot) || n.shrinks;
  if (fits_text && in_column && n.layout.style.width.unit == 0)
    return n.max_width_value ? capped_points(*n.max_width_value) : percent(100);
  return width_limit(n.max_width_value, n.max_width_kind);
}

StyleLength Tree::wanted_min_width(int32_t slot) const {
  const Node& n = node(slot);
  if (n.min_width_given) return width_limit(n.min_width_value, n.min_width_kind);
  if (shows_plain_text(slot) && lays_along_row(slot)) return points(natural_text_width(slot));
  return undefined_length();
}

double Tree::wanted_shrink(int32_t slot) const {
  const Node& n = node(slot);
  if (n.shrink_factor) return *n.shrink_factor;
  return shows_plain_text(slot) && lays_along_row(slot) ? 1.0 : 0.0;
}

void Tree::size_changed(int32_t slot) {
  Node& n = node(slot);
  if (!n.alive) return;
  if (put_max_width(n.layout.style, wanted_max_width(slot))) mark_layout(slot);
  restyle_node(slot);
  mount_up(slot);
}

void Tree::shrink_and_min_width(int32_t slot) {
  Node& n = node(slot);
  if (!n.alive) return;
  bool changed = false;
  // While the shrink is automatic the text sizing rule owns it.
  if (!n.shrinks) {
    double s = wanted_shrink(slot);
    if (n.layout.style.shrink != s) {
      n.layout.style.shrink = s;
      changed = true;
    }
  }
  if (put_min_width(n.layout.style, wanted_min_width(slot))) changed = true;
  if (changed) mark_layout(slot);
  restyle_node(slot);
  mount_up(slot);
}

// -- Text sizing --

void Tree::text_sizing(int32_t slot) {
  Node& n = node(slot);
  if (!n.alive || !n.shrinks) return;
  bool in_row = lays_along_row(slot);
  const TextLook& look = n.paint.words_look;
  double scale = in_row && look.wraps == 0 ? text_scale_of(slot) : 1.0;
  if (apply_text_sizing(n.layout.style, in_row, look.size, look.wraps, scale)) mark_layout(slot);
  mount_up(slot);
}

void Tree::text_sizing_below(int32_t slot) {
  // By index: the walk writes styles, never the child lists.
  for (size_t i = 0; i < node(slot).children.size(); ++i) {
    int32_t c = node(slot).children[i];
    text_sizing(c);
    size_changed(c);
    if (shows_text(c)) shrink_and_min_width(c);
    if (node(c).mounted) {
      text_sizing_below(c);
      mount_node(c);
    }
    if (node(c).transparent) text_sizing_below(c);
  }
}

// -- Mounting --

int32_t Tree::single_flat_child(int32_t slot) const {
  // -1: none, -2: more than one; transparent children are looked through.
  int32_t found = -1;
  for (int32_t c : node(slot).children) {
    if (node(c).transparent) {
      int32_t inner = single_flat_child(c);
      if (inner == -2) return -2;
      if (inner == -1) continue;
      if (found >= 0) return -2;
      found = inner;
      continue;
    }
    if (found >= 0) return -2;
    found = c;
  }
  return found;
}

void Tree::mount_node(int32_t slot) {
  Node& n = node(slot);
  if (!n.alive || !n.mounted) return;
  int32_t a = n.parent;
  while (a >= 0 && (node(a).transparent || has_one_entry(a))) a = node(a).parent;
  int32_t r = -1;
  if (!n.mount_blocked && n.transition_state == 0 && a >= 0 &&
      row_direction(node(a).layout.style.direction)) {
    r = single_flat_child(slot);
  }
  bool qualifies = false;
  if (r >= 0) {
    const Node& rn = node(r);
    qualifies =
        rn.shrinks || rn.sized_by_text ||
        (!rn.paint.words.empty() && rn.paint.words_runs.empty() && rn.paint.words_look.wraps == 0);
  }
  LayoutStyle& s = n.layout.style;
  if (qualifies) {
    const Node& rn = node(r);
    double shrink, cap;
    StyleLength min_w, max_w;
    if (rn.sized_by_text) {
      shrink = rn.layout.style.shrink;
      min_w = rn.layout.style.min_width;
      max_w = rn.layout.style.max_width;
      cap = rn.layout.style.natural_width_cap;
    } else {
      shrink = 1.0;
      if (rn.min_width_given) {
        min_w = width_limit(rn.min_width_value, rn.min_width_kind);
      } else if (rn.shrinks) {
        min_w = undefined_length();
      } else {
        min_w = points(natural_text_width(r));
      }
      max_w = width_limit(rn.max_width_value, rn.max_width_kind);
      bool has_text = !rn.paint.words.empty() || !rn.paint.words_runs.empty();
      cap = rn.shrinks && rn.paint.words_look.wraps == 0 && has_text
                ? kTextCapFactor * rn.paint.words_look.size * text_scale_of(r)
                : kUndefined;
    }
    bool changed = false;
    if (s.shrink != shrink) {
      s.shrink = shrink;
      changed = true;
    }
    changed |= put_min_width(s, min_w);
    changed |= put_max_width(s, max_w);
    if (!same_cap(s.natural_width_cap, cap)) {
      s.natural_width_cap = cap;
      changed = true;
    }
    bool was = n.sized_by_text;
    n.sized_by_text = true;
    if (!changed && was) return;
    mark_layout(slot);
    restyle_node(slot);
    return;
  }
  if (!n.sized_by_text) return;
  // The fit goes: the node's own rules come back, not blanks that would lose them.
  n.sized_by_text = false;
  s.natural_width_cap = kUndefined;
  put_min_width(s, wanted_min_width(slot));
  put_max_width(s, wanted_max_width(slot));
  mark_layout(slot);
  restyle_node(slot);
  if (!n.shrinks) {
    s.shrink = wanted_shrink(slot);
  } else {
    s.shrink = 0;
    text_sizing(slot);
  }
}

}  // namespace ulra
