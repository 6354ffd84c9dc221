// Fitting child_nodes into a row: the first alternative that fits, dropping by priority,
// nested dropping rows, squeezing the widest items, and the widths they compare.
#include <algorithm>
#include <cmath>

#include "layout/engine.h"

namespace ulra {

namespace {

// Rows that hide children to fit; auto_min_width and squeeze_floor measure these through
// drop_min_width.
bool is_drop_row(const LayoutStyle& s) { return s.drop_to_fit && is_row(s.direction); }

// Returns a copy, so the caller's values stand even if a later measurement resolves the node's box
// against other bases.
LayoutBox box_of(LayoutNode& n, double p, double r) { return n.resolved_box(p, r); }

double margins_h(const LayoutBox& b) { return b.margin_left + b.margin_right; }

// The flow child_nodes a one-line row counts for natural widths and squeeze floors.
void counted_children(LayoutNode& n, std::vector<LayoutNode*>& out) {
  out.clear();
  flow_children_of(n, out);
  // Columns and wrapping rows keep the whole list; only a one-line row leaves children out.
  if (!(is_row(n.style.direction) && n.style.wrap == 0)) return;
  bool any = false;
  for (LayoutNode* c : out) any = any || c->style.priority > 0;
  out.erase(std::remove_if(out.begin(), out.end(),
                           [&](LayoutNode* c) {
                             // Children with a positive priority can be dropped, so they do not
                             // count. The one with priority -1 is an indicator that counts only if
                             // something can be dropped: priorities 0, 2, -1 keep the first and
                             // last, while 0, -1 keep just the first.
                             return c->style.priority > 0 || (!any && c->style.priority == -1);
                           }),
            out.end());
}

}  // namespace

double LayoutNode::full_content_width(double p, double r) {
  return layout_cached(kUndefined, kUndefined, kUndefined, kUndefined, p, r, false).width;
}

// Undefined means the node has no natural width of its own, which callers treat differently from
// 0. The style's value wins, a measured node needs a cap, and a container derives its width from
// its children.
double LayoutNode::natural_width(double p, double r) {
  if (defined(style.natural_width)) return style.natural_width;
  if (measure) {
    if (!defined(style.natural_width_cap)) return kUndefined;
    double full = full_content_width(p, r);
    LayoutBox b = box_of(*this, p, r);
    // The cap applies to the content, so horizontal_pb is added before comparing. With a cap of
    // 100 and a horizontal_pb of 16, a full width of 300 gives 116 and one of 90 stays 90.
    return std::min(full, style.natural_width_cap + b.horizontal_pb());
  }
  if (style.overflow != 0 || child_nodes.empty()) return kUndefined;
  std::vector<LayoutNode*> kids;
  counted_children(*this, kids);
  bool one_line = is_row(style.direction) && style.wrap == 0;
  bool any_defined = false;
  double sum = 0, widest = 0;
  int32_t count = 0;
  for (LayoutNode* c : kids) {
    if (c->style.position == 1) continue;
    LayoutBox cb = box_of(*c, kUndefined, kUndefined);
    double w;
    if (one_line && c->style.priority == -1) {
      w = c->full_content_width(kUndefined, kUndefined);
    } else {
      double nat = c->natural_width(kUndefined, kUndefined);
      // A child's width set directly in its style enters the sum but does not by itself give the
      // parent a natural width; one that the child worked out does.
      if (defined(nat) && !defined(c->style.natural_width)) any_defined = true;
      cb = box_of(*c, kUndefined, kUndefined);
      w = c->min_width_for_dropping(cb, nat);
    }
    w += margins_h(cb);
    sum += w;
    widest = std::max(widest, w);
    ++count;
  }
  if (!any_defined) return kUndefined;
  LayoutBox b = box_of(*this, p, r);
  // Children of 40 and 60 with a gap of 8 and a horizontal_pb of 10 give 118. count is at least 1
  // here, since any_defined was set by a counted child.
  if (one_line) return sum + (count - 1) * gap_points(style.row_gap) + b.horizontal_pb();
  return widest + b.horizontal_pb();
}

// The order decides: a content minimum comes before a set width, and a child that may not shrink
// needs its full content. Otherwise nat, min_width and horizontal_pb compete, with undefined ones
// counting as 0.
double LayoutNode::min_width_for_dropping(const LayoutBox& b, double nat) {
  if (style.content_min) return auto_min_width(b, kUndefined, kUndefined);
  if (defined(b.width)) return b.width;
  if (style.shrink == 0) return full_content_width(kUndefined, kUndefined);
  return std::max(std::max(or_zero(b.min_width), b.horizontal_pb()), or_zero(nat));
}

// Without content_min this is the plain min_width and may be undefined. With it the content
// decides, and a larger min_width still wins.
double LayoutNode::auto_min_width(const LayoutBox& b, double p, double r) {
  if (!style.content_min) return b.min_width;
  double bmin = b.min_width;
  double w = is_drop_row(style) ? drop_min_width(b, true) : full_content_width(p, r);
  if (defined(bmin) && bmin > w) w = bmin;
  return w;
}

// The width left once all that can go has gone. Children of 50 and 80 with priorities 0 and 1, an
// indicator of 20 and a gap of 8 give 50 + 20 + 8 = 78 plus horizontal_pb. With use_natural false
// the children's natural widths are left out.
double LayoutNode::drop_min_width(const LayoutBox& b, bool use_natural) {
  double pb = b.horizontal_pb();
  std::vector<LayoutNode*> kids;
  flow_children_of(*this, kids);
  if (style.first_that_fits) {
    // Walks from the back because the last alternative in the flow is the one
    // choose_first_that_fits falls back to when none fits.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      LayoutNode* c = *it;
      if (c->style.position == 1) continue;
      LayoutBox cb = box_of(*c, kUndefined, kUndefined);
      return c->full_content_width(kUndefined, kUndefined) + margins_h(cb) + pb;
    }
    return pb;
  }
  bool droppable = false;
  for (LayoutNode* c : kids)
    droppable = droppable || (c->style.position != 1 && c->style.priority > 0);
  double sum = 0;
  int32_t count = 0;
  for (LayoutNode* c : kids) {
    const LayoutStyle& cs = c->style;
    if (cs.position == 1 || cs.priority > 0 || (!droppable && cs.priority == -1)) continue;
    LayoutBox cb = box_of(*c, kUndefined, kUndefined);
    double w;
    if (cs.priority == -1) {
      w = c->full_content_width(kUndefined, kUndefined);
    } else {
      double nat = use_natural ? c->natural_width(kUndefined, kUndefined) : kUndefined;
      cb = box_of(*c, kUndefined, kUndefined);
      w = c->min_width_for_dropping(cb, nat);
    }
    sum += w + margins_h(cb);
    ++count;
  }
  if (count >= 2) sum += (count - 1) * gap_points(style.row_gap);
  return sum + pb;
}

// What a row needs with its shrinkable children at their minimum and the others at base_width.
// Nested rows are asked in turn; a node that is not a row answers 0, so the caller's max keeps the
// other operand.
double LayoutNode::min_row_width(double, double) {
  if (!is_row(style.direction)) return 0;
  std::vector<LayoutNode*> kids;
  flow_children_of(*this, kids);
  double sum = 0, widest = 0;
  int32_t count = 0;
  for (LayoutNode* c : kids) {
    if (c->style.position == 1) continue;
    LayoutBox cb = box_of(*c, kUndefined, kUndefined);
    double w;
    if (c->style.shrink != 0)
      w = std::max(or_zero(c->auto_min_width(cb, kUndefined, kUndefined)),
                   c->min_row_width(kUndefined, kUndefined));
    else
      w = c->base_width(cb);
    w += margins_h(cb);
    sum += w;
    widest = std::max(widest, w);
    ++count;
  }
  // A wrapping row needs room for just its widest child. The count test keeps an empty row from
  // subtracting a gap.
  double total =
      style.wrap == 0 ? sum + (count > 0 ? (count - 1) * gap_points(style.row_gap) : 0) : widest;
  LayoutBox b = box_of(*this, kUndefined, kUndefined);
  return total + b.horizontal_pb();
}

double LayoutNode::base_width(const LayoutBox& b) {
  const StyleLength& bs = style.basis;
  // Units 1 and 3 are points and within, whose numbers can be used directly. A percent basis has
  // no reference here and falls back to the box's width.
  double v = (bs.unit == 1 || bs.unit == 3) ? bs.value : kUndefined;
  if (!defined(v) || bs.unit == 0)
    v = b.width;
  else if (style.content_box)
    v += b.horizontal_pb();
  if (!defined(v)) v = full_content_width(kUndefined, kUndefined);
  v = std::max(v, b.horizontal_pb());
  if (defined(b.max_width)) v = std::min(v, b.max_width);
  // The minimum is applied after the maximum and so wins: a maximum of 100 with a minimum of 120
  // gives 120.
  double amin = auto_min_width(b, kUndefined, kUndefined);
  if (defined(amin)) v = std::max(v, amin);
  return v;
}

// The least width cap_widest_items may squeeze the node to, or undefined if it must not be
// squeezed. A number from 0 up in the style is taken directly. A drop row with content_min gets a
// floor even when squeeze_to is undefined, because that test comes first.
double LayoutNode::squeeze_floor(const LayoutBox& b) {
  if (style.squeeze_to >= 0) return style.squeeze_to;
  if (style.content_min && is_drop_row(style) && !style.first_that_fits)
    return std::max(drop_min_width(b, false), b.min_width);
  if (!defined(style.squeeze_to)) return kUndefined;
  if (style.overflow != 0 || child_nodes.empty()) return kUndefined;
  std::vector<LayoutNode*> kids;
  counted_children(*this, kids);
  bool one_line = is_row(style.direction) && style.wrap == 0;
  bool own = false;
  double sum = 0, widest = 0;
  int32_t count = 0;
  for (LayoutNode* c : kids) {
    if (c->style.position == 1) continue;
    LayoutBox cb = box_of(*c, kUndefined, kUndefined);
    double w = c->squeeze_floor(cb);
    if (defined(w)) {
      // The container has a floor only if some counted child has one; the other children enter the
      // sum at the width they would keep.
      own = true;
    } else if (defined(cb.width)) {
      w = cb.width;
    } else if (c->style.shrink != 0 && !c->style.content_min) {
      w = std::max(or_zero(cb.min_width), cb.horizontal_pb());
    } else {
      w = c->full_content_width(kUndefined, kUndefined);
    }
    w += margins_h(cb);
    sum += w;
    widest = std::max(widest, w);
    ++count;
  }
  if (!own) return kUndefined;
  double total = one_line ? sum + (count - 1) * gap_points(style.row_gap) : widest;
  // min_width may be NaN and must stay the second argument: std::max then returns the first.
  return std::max(total + b.horizontal_pb(), b.min_width);
}

// Keeps one alternative. With widths 300, 200 and 100, 250 available keeps the 200 and 50 keeps
// the 100, as the last is the fallback. Children with position 1 stay in any case, and kept
// retains the flow order.
void choose_first_that_fits(ChildSpan flow, double avail, double p, double r,
                            std::vector<LayoutNode*>& kept) {
  LayoutNode* chosen = nullptr;
  LayoutNode* last = nullptr;
  for (LayoutNode* c : flow) {
    if (c->style.position == 1) continue;
    last = c;
    // Once one fits, the rest are not measured; the loop goes on only to track the last.
    if (chosen) continue;
    double full = c->full_content_width(p, r);
    LayoutBox cb = box_of(*c, p, r);
    if (avail + 0.01 >= full + margins_h(cb)) chosen = c;
  }
  if (!chosen) chosen = last;
  kept.clear();
  for (LayoutNode* c : flow)
    if (c->style.position == 1 || c == chosen) kept.push_back(c);
}

// Fills widths index for index with the children, margins included and 0 for position 1. Returns
// the index of the last child with priority -1, or -1 if there is none.
int32_t measure_for_dropping(ChildSpan child_nodes, double p, double r,
                             std::vector<double>& widths) {
  widths.assign(child_nodes.size(), 0);
  int32_t indicator = -1;
  for (size_t i = 0; i < child_nodes.size(); ++i) {
    LayoutNode& c = *child_nodes[i];
    const LayoutStyle& cs = c.style;
    if (cs.position == 1) continue;
    LayoutBox cb = box_of(c, p, r);
    double w;
    if (cs.priority != 0 || cs.measure_full_for_drop || (cs.shrink == 0 && !defined(cb.width))) {
      w = c.full_content_width(p, r);
    } else if (cs.content_min) {
      w = c.auto_min_width(cb, p, r);
    } else if (defined(cb.width)) {
      w = cb.width;
    } else {
      double nat = c.natural_width(p, r);
      w = defined(nat) ? std::max(or_zero(cb.min_width), nat) : cb.min_width;
    }
    cb = box_of(c, p, r);
    widths[i] = w + margins_h(cb);
    if (cs.priority == -1) indicator = int32_t(i);
  }
  return indicator;
}

// With 200 available, a gap of 10, children of 100, 60 and 50 with priorities 0, 2 and 1 and an
// indicator of 20, the first three need 230. Adding the indicator makes it 260; hiding the 50
// leaves 180 + 20 = 200, which fits.
void drop_by_priority(ChildSpan flow, double avail, double gap, double p, double r, FlexScratch& s,
                      std::vector<LayoutNode*>& kept) {
  int32_t ind = measure_for_dropping(flow, p, r, s.widths);
  size_t n = flow.size();
  s.shown.assign(n, 1);
  int32_t count = 0;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    if (flow[i]->style.position == 1 || int32_t(i) == ind) continue;
    ++count;
    sum += s.widths[i];
  }
  if (ind >= 0) s.shown[ind] = 0;
  double limit = avail + 0.01;
  // The first test leaves the indicator out, since it needs no room if all the others fit. Once
  // something must go, it takes part in the sum.
  if ((count - 1) * gap + sum > limit) {
    bool hid = false;
    if (ind >= 0) {
      s.shown[ind] = 1;
      ++count;
      sum += s.widths[ind];
    }
    while ((count - 1) * gap + sum > limit) {
      int32_t pick = -1;
      for (size_t i = 0; i < n; ++i) {
        const LayoutStyle& cs = flow[i]->style;
        if (!s.shown[i] || cs.position == 1 || cs.priority <= 0) continue;
        // Lowest priority goes first; <= lets the later child win a tie.
        if (pick < 0 || cs.priority <= flow[pick]->style.priority) pick = int32_t(i);
      }
      // Nothing more can be dropped, so the row stays too wide and the remaining children are
      // kept.
      if (pick < 0) break;
      s.shown[pick] = 0;
      sum -= s.widths[pick];
      --count;
      hid = true;
    }
    // If no child could be hidden, the indicator has nothing to stand for and goes again.
    if (ind >= 0 && !hid) s.shown[ind] = 0;
  }
  kept.clear();
  for (size_t i = 0; i < n; ++i)
    if (s.shown[i] || flow[i]->style.position == 1) kept.push_back(flow[i]);
}

namespace {

// A drop row inside the row being fitted. kids, widths and hidden share their indices, and width
// is the row's width with the present hidden marks.
struct NestedRow {
  int32_t item{0};
  std::vector<LayoutNode*> kids;
  std::vector<double> widths;
  std::vector<char> hidden;
  int32_t indicator{-1};
  double pb{0}, gap{0}, width{0};
};

double nested_row_width(const FlexItem& it, const NestedRow& nr) {
  double sum = 0;
  int32_t count = 0;
  bool any_hidden = false;
  for (size_t i = 0; i < nr.kids.size(); ++i) {
    if (nr.kids[i]->style.position == 1) continue;
    if (nr.hidden[i]) {
      any_hidden = true;
      continue;
    }
    if (int32_t(i) == nr.indicator) continue;
    sum += nr.widths[i];
    ++count;
  }
  if (any_hidden && nr.indicator >= 0) {
    sum += nr.widths[nr.indicator];
    ++count;
  }
  if (count >= 2) sum += (count - 1) * nr.gap;
  double w = clamp_min_max(sum + nr.pb, it.min_main, it.max_main);
  // Hiding can bring in the indicator, so the result is capped at hypo to keep the row from
  // growing.
  return std::min(w, it.hypo);
}

}  // namespace

// Hides children across all nested drop rows of the line until the line fits, then writes the new
// widths into the items. Works on s.items in place.
double shrink_nested_drop_rows(FlexScratch& s, int32_t first, int32_t end, double free, double p,
                               double r) {
  std::vector<NestedRow> rows;
  double total = 0;
  for (int32_t i = first; i < end; ++i) {
    FlexItem& it = s.items[i];
    total += it.main_margins;
    if (it.flags & 0x80) {
      NestedRow nr;
      nr.item = i;
      flow_children_of(*it.node, nr.kids);
      nr.indicator = measure_for_dropping(nr.kids, kUndefined, kUndefined, nr.widths);
      nr.pb = box_of(*it.node, p, r).horizontal_pb();
      nr.gap = gap_points(it.node->style.row_gap);
      nr.hidden.assign(nr.kids.size(), 0);
      rows.push_back(std::move(nr));
    } else {
      double h = it.hypo;
      if (it.shrink != 0) {
        // natural_width may be undefined; as the second argument of std::max it is then ignored
        // and the minimum stands.
        double low = std::max(or_zero(it.min_main), it.node->natural_width(p, r));
        if (low < h) h = low;
      }
      total += h;
    }
  }
  struct Candidate {
    int32_t row, kid, priority;
  };
  std::vector<Candidate> cands;
  for (size_t ri = 0; ri < rows.size(); ++ri) {
    NestedRow& nr = rows[ri];
    nr.width = nested_row_width(s.items[nr.item], nr);
    total += nr.width;
    for (size_t k = 0; k < nr.kids.size(); ++k) {
      const LayoutStyle& cs = nr.kids[k]->style;
      if (cs.priority > 0 && cs.position != 1)
        cands.push_back(Candidate{int32_t(ri), int32_t(k), cs.priority});
    }
  }
  // compare_drop_candidates: lower priority first, then the later row, then the later child.
  std::sort(cands.begin(), cands.end(), [](const Candidate& x, const Candidate& y) {
    if (x.priority != y.priority) return x.priority < y.priority;
    if (x.row != y.row) return x.row > y.row;
    return x.kid > y.kid;
  });
  for (size_t ci = 0; ci < cands.size() && total > free + 0.01; ++ci) {
    NestedRow& nr = rows[cands[ci].row];
    nr.hidden[cands[ci].kid] = 1;
    double w = nested_row_width(s.items[nr.item], nr);
    // The row is measured again rather than reduced by the child's width, since the indicator, a
    // gap or the clamping can change the difference.
    total += w - nr.width;
    nr.width = w;
  }
  bool fits = total <= free + 0.01;
  for (NestedRow& nr : rows) {
    FlexItem& it = s.items[nr.item];
    it.base = it.hypo = nr.width;
    // Once the line fits, these rows have given up their share and must not shrink further.
    if (fits) it.shrink = 0;
  }
  // Adds the other items at their full hypo, not at the lowered width used in total, so the sum
  // can exceed free even when fits is true.
  double sum = 0;
  for (int32_t i = first; i < end; ++i) sum += s.items[i].hypo + s.items[i].main_margins;
  return sum;
}

// Lowers the widest items to one common cap, reading targets that must already be set. Targets of
// 300, 200 and 100 with floors of 50 and 450 free have an excess of 150; a cap of 175 takes 125
// and 25.
void cap_widest_items(FlexScratch& s, int32_t first, int32_t end, double free, double p, double r) {
  double used = 0;
  for (int32_t i = first; i < end; ++i) used += s.items[i].target + s.items[i].main_margins;
  double excess = used - free;
  if (!(excess > 0.01)) return;
  double room = 0, top = 0;
  for (int32_t i = first; i < end; ++i) {
    FlexItem& it = s.items[i];
    // -1 marks a floor not yet worked out. The result is stored, undefined included, so the
    // children are measured once.
    if (it.squeeze == -1) {
      LayoutBox cb = box_of(*it.node, p, r);
      it.squeeze = it.node->squeeze_floor(cb);
    }
    if (defined(it.squeeze) && it.squeeze < it.target) {
      room += it.target - it.squeeze;
      top = std::max(top, it.target);
    }
  }
  // If all floors together cannot absorb the excess, the targets stay untouched rather than being
  // squeezed in part.
  if (room < excess - 0.01) return;
  // A higher cap removes less, so the search raises lo while too much is removed. It closes in on
  // the cap whose reduction equals the excess.
  double lo = 0, hi = top;
  for (int32_t step = 0; step < 60; ++step) {
    double c = (lo + hi) / 2, reduction = 0;
    for (int32_t i = first; i < end; ++i) {
      const FlexItem& it = s.items[i];
      if (defined(it.squeeze) && it.squeeze < it.target && it.target > c)
        reduction += it.target - std::max(c, it.squeeze);
    }
    if (reduction > excess)
      lo = c;
    else
      hi = c;
  }
  for (int32_t i = first; i < end; ++i) {
    FlexItem& it = s.items[i];
    // An item whose floor lies above the cap stops at its floor; the search counted it the same
    // way.
    if (defined(it.squeeze) && it.squeeze < it.target && it.target > hi)
      it.target = std::max(hi, it.squeeze);
  }
}

}  // namespace ulra
