// Bringing each record's flex node up to date, and the pass over a subtree.
#include "window_layout/layout_pass.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

#include "layout/dimension.h"
#include "style/check.h"
#include "style/tokens.h"
#include "window/window_tree.h"

namespace ulra {

namespace {

bool is_num(double v) { return v == v; }
// A record by index, checked as `WindowTree::node` checks it, without the call on the way
// that every link of the pass takes.
inline UiNode& rec(WindowTree& w, int32_t i) {
  if (i < 0 || size_t(i) >= w.nodes.size()) return w.node(i);  // stops the program
  return *w.nodes[size_t(i)];
}
bool single_line_text(const UiNode& n) { return (n.kind == 1 || n.kind == 7) && !n.multiline; }
bool is_leaf(int32_t kind) { return kind == 1 || kind == 2 || kind == 3 || kind == 5 || kind == 7; }
bool has_insets(const UiNode& n) {
  return is_num(n.inset_left) || is_num(n.inset_top) || is_num(n.inset_right) ||
         is_num(n.inset_bottom);
}
bool in_flow(const UiNode& n) { return !n.pinned && !has_insets(n); }
// A key the caller gave, not one made from the record's position.
bool has_own_key(const UiNode& n) { return n.key != 0 && !n.positional; }
// A size given by the caller is a fixed rule over the record's own.
BoxSize width_rule_of(const UiNode& n) { return n.width ? BoxSize::fixed(*n.width) : n.width_rule; }
BoxSize height_rule_of(const UiNode& n) {
  return n.height ? BoxSize::fixed(*n.height) : n.height_rule;
}

// Writes a slot only when its unit or value differs.
struct SlotWriter {
  LayoutStyle& s;
  bool& changed;
  void operator()(StyleLength LayoutStyle::*slot, void (*setter)(LayoutStyle&, StyleLength),
                  StyleLength v) {
    const StyleLength& cur = s.*slot;
    if (cur.unit == v.unit && (cur.value == v.value || v.unit == 0)) return;
    setter(s, v);
    changed = true;
  }
  template <class T>
  void field(T& cell, T v) {
    if (cell == v || (std::is_floating_point_v<T> && cell != cell && v != v)) return;
    cell = v;
    changed = true;
  }
};

int32_t align_code(Align a) {
  switch (a) {
    case Align::AStart:
      return 1;
    case Align::ACenter:
      return 2;
    case Align::AEnd:
      return 3;
    case Align::AStretch:
      return 4;
    case Align::AFirstLine:
      return 6;
    case Align::ABaseline:
      return 5;
  }
  return 4;
}

int32_t justify_code(Justify j) {
  switch (j) {
    case Justify::JStart:
      return 1;
    case Justify::JCenter:
      return 2;
    case Justify::JEnd:
      return 3;
    case Justify::JBetween:
      return 7;
  }
  return 1;
}

// The parent's values the size rules read.
struct ParentView {
  Align align{Align::AStretch};
  bool scrolls{false};
};

// Spacing, flags and size rules, in the order the mapping gives them.
void map_style(const WindowTree& w, UiNode& n, int32_t parent_axis, const ParentView& p,
               bool& changed) {
  LayoutStyle& s = n.layout.style;
  SlotWriter put{s, changed};
  auto snap = [&](double v) { return snap_length(w, v); };
  const bool in_row = parent_axis == 1, in_col = parent_axis == 2;

  put.field(s.direction, n.axis == 0 ? (n.mirrored ? 3 : 1) : 0);
  put(&LayoutStyle::padding_left, set_padding_left, points(snap(n.padding[0])));
  put(&LayoutStyle::padding_top, set_padding_top, points(snap(n.padding[1])));
  put(&LayoutStyle::padding_right, set_padding_right, points(snap(n.padding[2])));
  put(&LayoutStyle::padding_bottom, set_padding_bottom, points(snap(n.padding[3])));
  put(&LayoutStyle::margin_left, set_margin_left, points(snap(n.margin[0])));
  put(&LayoutStyle::margin_top, set_margin_top, points(snap(n.margin[1])));
  put(&LayoutStyle::margin_right, set_margin_right, points(snap(n.margin[2])));
  put(&LayoutStyle::margin_bottom, set_margin_bottom, points(snap(n.margin[3])));
  // The engine's row gap lies between the items of a row (horizontal), its column gap
  // between the items of a column and the lines of a wrapping row (vertical).
  {
    StyleLength across = points(snap(n.gap));
    StyleLength down = points(snap(n.wraps && n.line_gap >= 0 ? n.line_gap : n.gap));
    if (!(s.row_gap == across) || !(s.column_gap == down)) {
      set_row_gap(s, across);
      set_column_gap(s, down);
      changed = true;
    }
  }
  put.field(s.wrap, n.wraps_reverse ? 2 : n.wraps ? 1 : 0);
  put.field(s.align_items, align_code(Align(n.align)));
  put.field(s.justify, justify_code(n.justify));
  put(&LayoutStyle::min_height, set_min_height,
      n.min_height > 0 ? points(snap(n.min_height)) : undefined_length());
  put(&LayoutStyle::max_height, set_max_height,
      n.max_height < UiNode::kNoLimit ? points(snap(n.max_height)) : undefined_length());
  const bool limited_by_column =
      in_col && (width_rule_of(n).kind == BoxSize::Cut ||
                 (single_line_text(n) && width_rule_of(n).kind != BoxSize::Fixed));
  if (limited_by_column) {
    put(&LayoutStyle::max_width, set_max_width,
        n.max_width < UiNode::kNoLimit ? capped_points(snap(n.max_width)) : percent(100));
  } else {
    put(&LayoutStyle::max_width, set_max_width,
        n.max_width < UiNode::kNoLimit ? points(snap(n.max_width)) : undefined_length());
  }

  double grow = 0, shrink = 0;
  bool stretches = false, full_width = false, full_height = false, grower = false;
  switch (width_rule_of(n).kind) {
    case BoxSize::Hug:
      if (in_row && !(n.keeps_content || single_line_text(n))) shrink = 1;
      break;
    case BoxSize::Fixed:
      if (in_row && n.min_width > 0 && n.min_width < width_rule_of(n).value) shrink = 1;
      break;
    case BoxSize::Grow:
      if (in_row) {
        grow = width_rule_of(n).value, shrink = 1, grower = true;
      } else if (in_col) {
        stretches = true;
      }
      break;
    case BoxSize::Cut:
      if (in_row) shrink = 1;
      break;
    case BoxSize::Pct:
      break;
  }
  if (height_rule_of(n).kind == BoxSize::Grow) {
    if (in_col) {
      grow = height_rule_of(n).value, shrink = 1, grower = true;
    } else if (in_row) {
      stretches = true;
    }
  }
  const bool centred = p.align == Align::ACenter || p.align == Align::AEnd;
  if (centred && in_col && width_rule_of(n).kind == BoxSize::Grow &&
      n.max_width < UiNode::kNoLimit) {
    stretches = false;
    full_width = true;
  }
  if (centred && in_row && height_rule_of(n).kind == BoxSize::Grow &&
      n.max_height < UiNode::kNoLimit) {
    stretches = false;
    full_height = true;
  }
  if ((in_row || in_col) && p.scrolls) shrink = 0;
  if (in_row && width_rule_of(n).kind == BoxSize::Hug && n.opened_in_scope) shrink = 0;
  if (in_col && n.shrinks_in_column) shrink = 1;
  put.field(s.grow, grow);
  put.field(s.shrink, shrink);
  put.field(s.overflow, n.scrolls ? 2 : 0);
  put(&LayoutStyle::basis, set_basis, grower ? points(0) : undefined_length());
  int32_t self = 0;
  if (stretches)
    self = 4;
  else if (in_col && width_rule_of(n).kind == BoxSize::Cut && p.align == Align::AStretch)
    self = 1;
  put.field(s.align_self, self);

  StyleLength wv = undefined_length(), hv = undefined_length();
  if (n.pinned || full_width)
    wv = percent(100);
  else if (width_rule_of(n).kind == BoxSize::Pct)
    wv = percent(width_rule_of(n).value);
  else if (width_rule_of(n).kind == BoxSize::Fixed)
    wv = points(snap(width_rule_of(n).value));
  if ((n.pinned && height_rule_of(n).kind != BoxSize::Fixed) || full_height)
    hv = percent(100);
  else if (height_rule_of(n).kind == BoxSize::Pct)
    hv = percent(height_rule_of(n).value);
  else if (height_rule_of(n).kind == BoxSize::Fixed)
    hv = points(snap(height_rule_of(n).value));
  put(&LayoutStyle::width, set_width, wv);
  put(&LayoutStyle::height, set_height, hv);

  const bool insets = has_insets(n);
  put.field(s.position, n.pinned || insets ? 1 : 0);
  auto inset = [&](double v) { return is_num(v) ? points(snap(v)) : undefined_length(); };
  if (n.pinned) {
    put(&LayoutStyle::inset_left, set_inset_left, points(0));
    put(&LayoutStyle::inset_top, set_inset_top, points(0));
    put(&LayoutStyle::inset_right, set_inset_right, undefined_length());
    put(&LayoutStyle::inset_bottom, set_inset_bottom, undefined_length());
  } else {
    put(&LayoutStyle::inset_left, set_inset_left, inset(n.inset_left));
    put(&LayoutStyle::inset_top, set_inset_top, inset(n.inset_top));
    put(&LayoutStyle::inset_right, set_inset_right, inset(n.inset_right));
    put(&LayoutStyle::inset_bottom, set_inset_bottom, inset(n.inset_bottom));
  }
}

struct Sums {
  double a{0}, b{0}, c{0};
  double ga{0}, gb{0}, gc{0};
  int32_t counted{0};
  bool collapsible{false};
  bool has_m{false};
  double m{0};
  bool any_collapse{false};  // a child in the flow has a collapse order
};

// Adds one child's estimates (with its margins) to its parent's sums.
void gather(const WindowTree& w, const UiNode& parent, const UiNode& c, Sums& s) {
  if (in_flow(c) && c.collapse_order != 0) s.any_collapse = true;
  if (!in_flow(c) || c.excluded) return;
  double mar = snap_length(w, c.margin[0]) + snap_length(w, c.margin[2]);
  double a = c.min_content_width + mar, b = c.natural_width + mar, cc = c.cut_width + mar;
  if (parent.axis == 0 && !parent.wraps) {
    if (c.collapse_order > 0) {
      s.collapsible = true;
      return;
    }
    if (c.collapse_order == -1) {
      s.has_m = true;
      s.m = a;
      return;
    }
    if (parent.first_fit) {
      s.a = a, s.b = b, s.c = cc;
    } else {
      double g = s.counted > 0 ? snap_length(w, parent.gap) : 0;
      s.a += g + a, s.b += g + b, s.c += g + cc;
    }
    ++s.counted;
  } else {
    s.ga = std::max(s.ga, a), s.gb = std::max(s.gb, b), s.gc = std::max(s.gc, cc);
  }
}

void write_estimates(const WindowTree& w, UiNode& n, int32_t parent_axis, const ParentView& p,
                     Sums s, bool& changed) {
  LayoutStyle& st = n.layout.style;
  SlotWriter put{st, changed};
  const bool row = n.axis == 0;
  const bool in_row = parent_axis == 1;
  // Flags of a crowded row.
  const bool any_collapse = !is_leaf(n.kind) && s.any_collapse;
  bool first_fit = n.first_fit && row && !n.wraps;
  put.field(st.priority, n.collapse_order);
  put.field(st.first_that_fits, first_fit ? 1 : 0);
  put.field(st.drop_to_fit, row && !n.wraps && (any_collapse || first_fit) ? 1 : 0);

  auto snap = [&](double v) { return snap_length(w, v); };
  double pl = snap(n.padding[0]), pr = snap(n.padding[2]);
  bool use_mw = n.min_width > 0 && !n.min_width_within;
  double mw = snap(n.min_width);
  bool use_xw = n.max_width < UiNode::kNoLimit;
  double xw = snap(n.max_width);
  if (s.collapsible && s.has_m) {
    double g = s.counted > 0 ? snap(n.gap) : 0;
    s.a += g + s.m, s.b += g + s.m, s.c += g + s.m;
  }
  const bool counts_content = n.kind == 0 && !n.clips && !n.scrolls &&
                              (width_rule_of(n).kind == BoxSize::Hug ||
                               (width_rule_of(n).kind == BoxSize::Grow && n.keeps_content));
  const bool text_hug_in_row =
      width_rule_of(n).kind == BoxSize::Hug && single_line_text(n) && in_row;
  auto bounds = [&](double v) {
    if (use_mw) v = std::max(v, mw);
    if (use_xw) v = std::min(v, xw);
    return v;
  };
  double f = 0;
  if (width_rule_of(n).kind == BoxSize::Fixed) {
    f = (n.min_width <= 0 || width_rule_of(n).value <= n.min_width) ? snap(width_rule_of(n).value)
                                                                    : 0;
  } else if (counts_content) {
    bool keep = width_rule_of(n).kind == BoxSize::Grow && n.keeps_content;
    f = (keep ? std::max(s.b, s.gb) : std::max(s.a, s.ga)) + pl + pr;
  } else if (text_hug_in_row) {
    f = narrowest_text_width(n) + pl + pr;
  }
  f = bounds(f);
  double l;
  if (width_rule_of(n).kind == BoxSize::Cut && single_line_text(n)) {
    double nw = narrowest_text_width(n);
    if (!n.keeps_content) nw = std::min(nw, 4.0 * n.font_size);
    l = nw + pl + pr;
  } else if (counts_content) {
    l = std::max(s.b, s.gb) + pl + pr;
  } else {
    l = f;
  }
  l = std::max(bounds(l), f);
  double h;
  if (counts_content && !(n.pressable && has_own_key(n)))
    h = std::max(s.c, s.gc) + pl + pr;
  else if (text_hug_in_row)
    h = pl + pr;
  else
    h = f;
  if (use_mw) h = std::max(h, mw);
  h = std::min(h, f);
  n.min_content_width = f;
  n.natural_width = l;
  n.cut_width = h;

  put.field(st.natural_width, l > f + 0.01 ? l : UiNode::kNaN);
  double minimum, cut = UiNode::kNaN;
  const bool hug_like = width_rule_of(n).kind == BoxSize::Hug ||
                        (width_rule_of(n).kind == BoxSize::Grow && n.keeps_content);
  if (in_row && in_flow(n) && hug_like) {
    minimum = f;
    if (n.min_width_within && n.min_width > 0) minimum = std::max(minimum, mw);
    if (!n.min_width_within && n.collapse_order == 0 && !n.opened_in_scope && !p.scrolls &&
        h < f - 0.01)
      cut = h;
  } else {
    minimum = n.min_width > 0 ? mw : 0;
  }
  put.field(st.squeeze_to, cut);
  StyleLength mv = undefined_length();
  if (n.min_width_within && n.min_width > 0)
    mv = capped_points(minimum);
  else if (minimum > 0)
    mv = points(minimum);
  put(&LayoutStyle::min_width, set_min_width, mv);
}

bool words_stamp_same(const WindowTree& w, const UiNode& n) {
  const WordsStamp& s = n.words_stamp;
  return s.text_version == w.text_version && s.size == n.font_size && s.weight == n.font_weight &&
         s.multiline == n.multiline && s.balanced == n.balanced && s.max_lines == n.max_lines &&
         s.extra_a == n.text_extra_a && s.extra_b == n.text_extra_b && s.flag_a == n.text_flag_a &&
         s.flag_b == n.text_flag_b && s.text == n.text && s.shorter == n.shorter_texts;
}

// The record's rules as one block of bytes.
struct RulesBlock {
  const unsigned char* data;
  size_t size;
};
inline RulesBlock rules_block(const UiNodeFields& n) {
  auto* b = reinterpret_cast<const unsigned char*>(&n.width);
  auto* e = reinterpret_cast<const unsigned char*>(&n.layout_number) + sizeof(double);
  return {b, size_t(e - b)};
}
// The sizes and size rules are copied whole, padding and all, from temporaries whose padding
// holds whatever the stack held: they are compared by their values, bit for bit, and the rest
// of the block (whose padding only a zeroed record or a copy of one writes) by its bytes.
static_assert(std::is_trivially_copyable_v<std::optional<double>> &&
              std::is_trivially_copyable_v<BoxSize>);
inline bool same_size(const unsigned char* was_at, const std::optional<double>& now) {
  std::optional<double> was;
  std::memcpy(&was, was_at, sizeof was);
  return was.has_value() == now.has_value() &&
         (!now || std::bit_cast<uint64_t>(*was) == std::bit_cast<uint64_t>(*now));
}
inline bool same_rule(const unsigned char* was_at, const BoxSize& now) {
  BoxSize was;
  std::memcpy(&was, was_at, sizeof was);
  return was.kind == now.kind &&
         std::bit_cast<uint64_t>(was.value) == std::bit_cast<uint64_t>(now.value);
}
// Whether `copy` (a block taken from some record) holds the rules `n` holds.
bool rules_same(const unsigned char* copy, const UiNodeFields& n) {
  const RulesBlock r = rules_block(n);
  const auto at = [&](const void* field) {
    return size_t(reinterpret_cast<const unsigned char*>(field) - r.data);
  };
  const std::pair<size_t, size_t> by_value[] = {{at(&n.width), sizeof n.width},
                                                {at(&n.height), sizeof n.height},
                                                {at(&n.width_rule), sizeof n.width_rule},
                                                {at(&n.height_rule), sizeof n.height_rule}};
  if (!same_size(copy + by_value[0].first, n.width) ||
      !same_size(copy + by_value[1].first, n.height) ||
      !same_rule(copy + by_value[2].first, n.width_rule) ||
      !same_rule(copy + by_value[3].first, n.height_rule))
    return false;
  size_t from = 0;
  for (const auto& [start, size] : by_value) {
    if (start > from && std::memcmp(copy + from, r.data + from, start - from) != 0) return false;
    from = std::max(from, start + size);
  }
  return from >= r.size || std::memcmp(copy + from, r.data + from, r.size - from) == 0;
}
// The rules a record is made with. Most leaves keep them; their copy is not written but read
// from here, where it stays in cache. Made zeroed, as records are, so its padding is theirs.
const unsigned char* fresh_rules() {
  static const UiNodeFields* fresh = new UiNodeFields();
  return rules_block(*fresh).data;
}
inline const unsigned char* mapped_rules(const UiNode::Mapped& m) {
  return m.fresh ? fresh_rules() : m.rules;
}

void note_mapped(UiNode& n, int32_t parent_axis, const ParentView& p) {
  RulesBlock r = rules_block(n);
  if (r.size > sizeof n.mapped.rules) {
    std::fprintf(stderr, "layout pass: the record's rules outgrew their copy (%zu bytes)\n",
                 r.size);
    std::abort();
  }
  n.mapped.fresh = rules_same(fresh_rules(), n);
  if (!n.mapped.fresh) std::memcpy(n.mapped.rules, r.data, r.size);
  n.mapped.kind = n.kind;
  n.mapped.keyed = has_own_key(n);
  n.mapped.parent_axis = parent_axis;
  n.mapped.parent_align = int32_t(p.align);
  n.mapped.parent_scrolls = p.scrolls;
  n.mapped.valid = true;
}

inline bool still_mapped(const UiNode& n, int32_t parent_axis, const ParentView& p) {
  const UiNode::Mapped& m = n.mapped;
  return m.valid && m.kind == n.kind && m.keyed == has_own_key(n) && m.parent_axis == parent_axis &&
         m.parent_align == int32_t(p.align) && m.parent_scrolls == p.scrolls &&
         rules_same(mapped_rules(m), n);
}

// What a leaf's measure is. The flex layout reaches leaves in an order their records cannot be
// asked for ahead of, so what a picture's measure reads is left in its layout node: its own
// measure copied, or its natural size. Words, blocks and fields read the record.
enum : int32_t { kNoMeasure = 0, kReadsRecord = 1, kPictureOwn = 2, kPictureSize = 3 };
int32_t leaf_measure_form(const UiNode& n) {
  return n.kind != 5 ? kReadsRecord : n.picture_measure ? kPictureOwn : kPictureSize;
}

// Sets a leaf's measure from its record; true when its form changed. A picture's own measure is
// copied at every pass that brings the record up to date, so a new one is taken even when
// nothing else of the record changed.
bool set_leaf_measure(WindowTree& w, UiNode& n, bool picture_changed) {
  LayoutNode& ln = n.layout;
  const int32_t form = leaf_measure_form(n);
  const bool new_form = !ln.measure || ln.measure_form != form;
  if (form == kPictureOwn) {
    ln.measure = n.picture_measure;
  } else if (form == kPictureSize) {
    if (new_form || picture_changed) {
      const MeasuredSize size{n.picture_width > 0 ? n.picture_width : 0,
                              n.picture_height > 0 ? n.picture_height : 0};
      ln.measure = [size](double, int32_t, double, int32_t) { return size; };
    }
  } else if (new_form) {
    WindowTree* wp = &w;
    UiNode* np = &n;
    ln.measure = [wp, np](double width, int32_t wm, double height, int32_t hm) {
      return measure_leaf(*wp, *np, width, wm, height, hm);
    };
  }
  ln.measure_form = form;
  return new_form;
}

// A record a build kept as it was, unmarked since it was last brought up to date under the same
// parent rules, window scale and texts: its subtree would come out as it did then.
// With `below`, a mark under the record is allowed: its own fields are as they were.
inline bool kept_as_synced(const WindowTree& w, const UiNode& n, int32_t parent_axis,
                           const ParentView& p, bool below = false) {
  const LayoutNode::RecordSync& s = n.layout.record_sync;
  if (s.marked || (s.marked_below && !below) || n.serial < 0 || n.serial != s.serial ||
      (n.serial == build_number && s.rewritten_same != build_number))
    return false;
  const UiNode::Mapped& m = n.mapped;
  return (s.result == kSyncSame || s.result == kSyncPlace) && s.text_version == w.text_version &&
         n.seen_scale == w.scale && n.seen_snaps == w.snaps && n.seen_kind == n.kind && m.valid &&
         m.parent_axis == parent_axis && m.parent_align == int32_t(p.align) &&
         m.parent_scrolls == p.scrolls;
}

// Whether some layout up the chain reads the sizes of the record's children past its own
// answers (dropping and fitting rows, rows wrapping at their items' least widths, minimum
// widths from content): such a change cannot be settled in place.
bool sizes_read_through(WindowTree& w, int32_t index) {
  const LayoutStyle& own = rec(w, index).layout.style;
  if (own.drop_to_fit || own.first_that_fits || own.content_min) return true;
  for (int32_t p = rec(w, index).parent; p >= 0; p = rec(w, p).parent) {
    const LayoutStyle& s = rec(w, p).layout.style;
    if (s.drop_to_fit || s.first_that_fits || s.content_min || (s.wrap != 0 && s.wrap_at_min_size))
      return true;
  }
  return false;
}

LayoutPassCounters g_counters;
// Children that changed only below them, waiting to be laid again in place.
std::vector<int32_t> g_settling;
// The child nodes of records laid for the first time, gathered before their lists are made.
std::vector<LayoutNode*> g_gathered;
// Records marked since their last pass. Entries may go stale as records move; the counts of
// marks kept up the chain tell when the list misses one, and the pass then looks at every child.
std::vector<std::pair<const WindowTree*, int32_t>> g_marks;
constexpr size_t kMarksListed = 4096;
// The layout generation the current pass started at; its path lists carry it.
uint32_t g_pass_from = 0;

// The children of a kept record that lie on the paths of the listed marks, when those paths
// hold every mark below it.
bool children_on_marked_paths(const WindowTree& w, int32_t index, std::vector<int32_t>& out) {
  out.clear();
  const auto in_tree = [&](int32_t i) { return i >= 0 && size_t(i) < w.nodes.size(); };
  for (const auto& [tree, m] : g_marks) {
    if (tree != &w || !in_tree(m) || m == index) continue;
    const LayoutNode::RecordSync& ms = w.nodes[size_t(m)]->layout.record_sync;
    if (!ms.marked && !ms.marked_below) continue;
    int32_t child = m;
    int32_t p = w.nodes[size_t(m)]->parent;
    for (int32_t depth = 0; in_tree(p) && p != index && depth < 4096; ++depth) {
      child = p;
      p = w.nodes[size_t(p)]->parent;
    }
    if (p != index || std::find(out.begin(), out.end(), child) != out.end()) continue;
    out.push_back(child);
  }
  int32_t found = 0;
  for (int32_t c : out) {
    const LayoutNode::RecordSync& cs = w.nodes[size_t(c)]->layout.record_sync;
    found += (cs.marked ? 1 : 0) + cs.marks_below;
  }
  return !out.empty() && found == w.nodes[size_t(index)]->layout.record_sync.marks_below;
}

}  // namespace

LayoutPassCounters& layout_pass_counters() { return g_counters; }

void mark_record_changed(WindowTree& w, int32_t index) {
  const auto in_tree = [&](int32_t i) { return i >= 0 && size_t(i) < w.nodes.size(); };
  if (!in_tree(index)) return;
  LayoutNode::RecordSync& own = rec(w, index).layout.record_sync;
  own.marked = true;
  if (own.counted) return;  // its ancestors know of it already
  own.counted = true;
  for (int32_t p = rec(w, index).parent, depth = 0; in_tree(p) && depth < 4096;
       p = rec(w, p).parent, ++depth) {
    LayoutNode::RecordSync& s = rec(w, p).layout.record_sync;
    s.marked_below = true;
    ++s.marks_below;
  }
  if (g_marks.size() < kMarksListed) g_marks.emplace_back(&w, index);
}

const std::vector<int32_t>* marked_path_children(const WindowTree& w, int32_t parent,
                                                 uint32_t generation) {
  if (parent < 0 || size_t(parent) >= w.nodes.size()) return nullptr;
  const LayoutNode::RecordSync& s = w.nodes[size_t(parent)]->layout.record_sync;
  return s.path_pass == generation ? &s.path_children : nullptr;
}

namespace {

// Whether a record the current build wrote again holds, in every field its pass reads, what
// the last pass brought its node up to date from; its children are judged before it.
bool rewritten_as_synced(const WindowTree& w, int32_t index, const std::vector<char>& stands) {
  const UiNode& n = *w.nodes[size_t(index)];
  const LayoutNode& ln = n.layout;
  const LayoutNode::RecordSync& rs = ln.record_sync;
  if (rs.serial < 0 || rs.index != index || rs.marked || rs.marked_below ||
      (rs.result != kSyncSame && rs.result != kSyncPlace) || rs.text_version != w.text_version)
    return false;
  if (n.seen_kind != n.kind || n.seen_scale != w.scale || n.seen_snaps != w.snaps) return false;
  const UiNode::Mapped& m = n.mapped;
  if (!m.valid || m.kind != n.kind || m.keyed != has_own_key(n) || !rules_same(mapped_rules(m), n))
    return false;
  if (is_leaf(n.kind)) {
    if (!ln.measure || !ln.child_nodes.empty()) return false;
    switch (n.kind) {
      case 1:
        return words_stamp_same(w, n);
      case 7:
        return n.block == n.block_stamp || (n.block && n.block_stamp && *n.block == *n.block_stamp);
      case 5:
        return n.picture_stamp_path == n.picture_path && n.picture_stamp_width == n.picture_width &&
               n.picture_stamp_height == n.picture_height &&
               ln.measure_form == leaf_measure_form(n);
      case 3:
        return false;
    }
    return true;
  }
  if (ln.measure) return false;
  // The same child records, in the same order, each standing as it was.
  size_t k = 0;
  for (int32_t c = n.first_child; c >= 0; ++k) {
    if (c <= index || size_t(c) >= stands.size() || !stands[size_t(c)]) return false;
    const UiNode& ch = *w.nodes[size_t(c)];
    if (k >= ln.child_nodes.size() || ln.child_nodes[k] != &ch.layout) return false;
    // A child's placement closures are worked out at placing, which the last pass must have
    // asked for from here.
    if ((ch.offset_closure || ch.moving_offset_closure) && rs.result != kSyncPlace) return false;
    c = ch.next_sibling;
  }
  return k == ln.child_nodes.size();
}

std::vector<char> g_stands;

}  // namespace

void note_rewritten_records(WindowTree& w) {
  const int32_t count = std::min(w.node_count, int32_t(w.nodes.size()));
  if (count <= 0) return;
  // A parent's children come after it, so one walk from the end judges every child first.
  g_stands.assign(size_t(count), 0);
  for (int32_t i = count - 1; i >= 0; --i) {
    UiNode& n = *w.nodes[size_t(i)];
    LayoutNode::RecordSync& rs = n.layout.record_sync;
    bool stands;
    if (n.offset_x != n.placed_offset_x || n.offset_y != n.placed_offset_y ||
        (n.parent >= 0 && (size_t(n.parent) >= w.nodes.size() ||
                           w.nodes[size_t(n.parent)]->identity != n.noted_parent_identity))) {
      // To be placed again, or under a parent it was not synced under: its parent looks.
      stands = false;
    } else if (n.serial != build_number) {
      // Kept from an earlier build: it stands unless marked since its pass.
      stands = n.serial >= 0 && n.serial == rs.serial && !rs.marked && !rs.marked_below;
    } else {
      stands = rewritten_as_synced(w, i, g_stands);
      if (stands) {
        rs.serial = n.serial;
        rs.rewritten_same = build_number;
        // What the pass answers for a kept record it looks at, given to the ones it will not.
        n.unchanged = rs.result == kSyncSame;
        // The build may have handed the picture a new measure of its own.
        if (n.kind == 5 && n.layout.measure_form == kPictureOwn)
          n.layout.measure = n.picture_measure;
      }
    }
    g_stands[size_t(i)] = stands ? 1 : 0;
  }
}

double snap_length(const WindowTree& w, double x) {
  if (!w.snaps || x == 0 || x != x || x >= UiNode::kNoLimit) return x;
  return std::floor(x * w.scale + 0.5) / w.scale;
}

BoxSize box_size_from(const Len& len) {
  switch (len.tag) {
    case Len::Hug:
      return BoxSize::hug();
    case Len::Cut:
      return BoxSize::cut();
    case Len::Full:
      return BoxSize::grow(1.0);
    case Len::Grow:
      return BoxSize::grow(len.x);
    case Len::Fixed:
      return BoxSize::fixed(len.x);
    case Len::Pct:
      return BoxSize::pct(len.x);
    case Len::Within:
      style_report("style: Within(" + style_number_text(len.x) +
                   ") is a least across (min_w), not a size");
      return BoxSize::hug();
    default: {
      auto px = len.points();
      return BoxSize::fixed(px ? *px : 0);
    }
  }
}

namespace {

// One child brought up to date, and what it means for its parent.
UiNode& sync_child(WindowTree& w, UiNode& n, int32_t c, int32_t child_axis, bool& changed,
                   int32_t& result, int32_t& steady) {
  const uint32_t rules_before = rec(w, c).layout.style.change_count;
  const bool was_laid = rec(w, c).layout.last_valid != 0;
  int32_t r = sync_layout_node(w, c, child_axis);
  UiNode& ch = rec(w, c);
  if (r & 1) {
    // A child changed only below it may keep its answers; its own rules are read here.
    if (was_laid && ch.layout.style.change_count == rules_before && in_flow(ch)) {
      g_settling.push_back(c);
    } else {
      changed = true;
    }
  }
  if (ch.noted_parent_identity != n.identity) {
    ch.noted_parent_identity = n.identity;
    changed = true;
  }
  if ((r & 2) || ch.offset_closure || ch.moving_offset_closure ||
      (ch.offset_x != ch.placed_offset_x || ch.offset_y != ch.placed_offset_y))
    result = std::max(result, kSyncPlace);
  if (ch.offset_closure || ch.moving_offset_closure) steady = std::max(steady, kSyncPlace);
  steady = std::max(steady, ch.layout.record_sync.result);
  return ch;
}

// Children whose answers stand leave their parent's layout standing: only they are laid
// again, and placing comes down to them.
void settle_children(WindowTree& w, size_t base, bool& changed, int32_t& result) {
  for (size_t k = base; k < g_settling.size(); ++k) {
    if (!changed && !sizes_read_through(w, g_settling[k]) &&
        LayoutNode::settles_in_place(rec(w, g_settling[k]).layout, w.snaps ? w.scale : 0)) {
      ++g_counters.settled_in_place;
      result = std::max(result, kSyncPlace);
    } else {
      changed = true;
    }
  }
  g_settling.resize(base);
}

// `gathered`: the children's sums, taken as they were brought up to date; null: taken here.
int32_t finish_sync(WindowTree& w, int32_t index, int32_t parent_axis, const ParentView& pv,
                    bool remapped, bool changed, int32_t result, int32_t steady,
                    const Sums* gathered = nullptr) {
  UiNode& n = rec(w, index);
  LayoutNode& ln = n.layout;
  // The estimates follow from the rules, the content and the children's estimates.
  if (changed || remapped) {
    Sums sums;
    if (gathered != nullptr) {
      sums = *gathered;
    } else if (!is_leaf(n.kind)) {
      for (int32_t c = n.first_child; c >= 0; c = rec(w, c).next_sibling)
        gather(w, n, rec(w, c), sums);
    }
    write_estimates(w, n, parent_axis, pv, sums, changed);
  }
  if (changed) {
    ln.mark_dirty();
    result = kSyncChanged;
  }
  n.unchanged = result == kSyncSame;
  LayoutNode::RecordSync& rs = ln.record_sync;
  rs.serial = n.serial;
  rs.index = index;
  rs.text_version = w.text_version;
  rs.result = steady;
  rs.marked = rs.marked_below = rs.counted = false;
  rs.marks_below = 0;
  return result;
}

// The pass of a kept container whose marked children (or records under them) are all on its
// path list: the others stand as they were and are not looked at.
int32_t sync_marked_paths(WindowTree& w, int32_t index, int32_t parent_axis, const ParentView& pv) {
  ++g_counters.records_synced;
  UiNode& n = rec(w, index);
  LayoutNode::RecordSync& rs = n.layout.record_sync;
  const int32_t child_axis = n.axis == 0 ? 1 : 2;
  bool changed = false;
  int32_t result = kSyncSame, steady = kSyncSame;
  const size_t base = g_settling.size();
  // The list is this record's own: a child's pass fills its own.
  for (size_t k = 0; k < rs.path_children.size(); ++k)
    sync_child(w, n, rs.path_children[k], child_axis, changed, result, steady);
  settle_children(w, base, changed, result);
  rs.path_pass = g_pass_from;
  return finish_sync(w, index, parent_axis, pv, false, changed, result, steady);
}

}  // namespace

int32_t sync_layout_node(WindowTree& w, int32_t index, int32_t parent_axis) {
  UiNode& n = rec(w, index);
  LayoutNode& ln = n.layout;
  // The build makes records parent first, so the next records are the next ones visited: the
  // one after next is asked for while this one is worked on, and the next one's layout node,
  // found through its record (asked for a visit ago). A node does not lie beside its record's
  // neighbour's when the records took nodes other records gave back.
  if (size_t(index) + 1 < w.nodes.size()) {
    if (size_t(index) + 2 < w.nodes.size()) {
      const char* after = reinterpret_cast<const char*>(w.nodes[size_t(index) + 2].get());
      for (size_t at = 0; at < 960; at += 64) __builtin_prefetch(after + at);
    }
    const char* next_node = reinterpret_cast<const char*>(&w.nodes[size_t(index) + 1]->layout);
    for (size_t at = 0; at < sizeof(LayoutNode); at += 64) __builtin_prefetch(next_node + at, 1);
  }
  ParentView pv;
  if (parent_axis != 0 && n.parent >= 0) {
    const UiNode& p = rec(w, n.parent);
    pv.align = Align(p.align);
    pv.scrolls = p.scrolls;
  }
  ++g_counters.records_visited;
  if (kept_as_synced(w, n, parent_axis, pv)) {
    n.unchanged = n.layout.record_sync.result == kSyncSame;
    return n.layout.record_sync.result;
  }
  // A kept container with marks below: only the children on their paths are looked at, when
  // nothing under the others asks to be placed again.
  if (!is_leaf(n.kind) && ln.record_sync.result == kSyncSame && ln.record_sync.marks_below > 0 &&
      kept_as_synced(w, n, parent_axis, pv, true) &&
      children_on_marked_paths(w, index, ln.record_sync.path_children))
    return sync_marked_paths(w, index, parent_axis, pv);
  ++g_counters.records_synced;
  bool changed = false;
  if (n.seen_scale != w.scale || n.seen_snaps != w.snaps || n.seen_kind != n.kind) {
    changed = true;
    if (n.seen_kind != n.kind) {
      n.text_layout_cache.reset();
      n.block_layout_cache.reset();
    }
    n.seen_scale = w.scale;
    n.seen_snaps = w.snaps;
    n.seen_kind = n.kind;
  }
  // Unchanged rules at an unchanged scale would write nothing: the style is not read.
  const bool same_rules = !changed && still_mapped(n, parent_axis, pv);
  if (!same_rules) {
    map_style(w, n, parent_axis, pv, changed);
    note_mapped(n, parent_axis, pv);
    ln.resolve_fixed_box();
  }

  int32_t result = kSyncSame;
  // A container's children's estimates, summed as each is brought up to date.
  Sums sums;
  // What the pass would answer again with nothing changed.
  int32_t steady = n.kind == 3 ? kSyncChanged : n.kind == 2 ? kSyncPlace : kSyncSame;
  if (is_leaf(n.kind)) {
    bool picture_changed = false;
    if (!ln.child_nodes.empty()) {
      ln.truncate_children(0);
      changed = true;
    }
    switch (n.kind) {
      case 1:
        if (!words_stamp_same(w, n)) {
          n.words_stamp =
              WordsStamp{n.text,         n.shorter_texts, n.font_size,   n.font_weight,
                         n.multiline,    n.balanced,      n.max_lines,   n.text_extra_a,
                         n.text_extra_b, n.text_flag_a,   n.text_flag_b, w.text_version};
          n.text_layout_cache.reset();
          changed = true;
        }
        break;
      case 7: {
        bool same =
            n.block == n.block_stamp || (n.block && n.block_stamp && *n.block == *n.block_stamp);
        if (!same) {
          n.block_stamp = n.block;
          n.block_layout_cache.reset();
          changed = true;
        }
        break;
      }
      case 5:
        if (n.picture_stamp_path != n.picture_path || n.picture_stamp_width != n.picture_width ||
            n.picture_stamp_height != n.picture_height) {
          n.picture_stamp_path = n.picture_path;
          n.picture_stamp_width = n.picture_width;
          n.picture_stamp_height = n.picture_height;
          changed = picture_changed = true;
        }
        break;
      case 3:
        changed = true;
        break;
      case 2:
        result = kSyncPlace;
        break;
    }
    if (set_leaf_measure(w, n, picture_changed)) changed = true;
  } else {
    if (ln.measure) {
      ln.measure = nullptr;
      ln.measure_form = kNoMeasure;
      changed = true;
    }
    const int32_t child_axis = n.axis == 0 ? 1 : 2;
    size_t i = 0;
    // This node's candidates sit above `base`; the children's own come and go above them.
    const size_t base = g_settling.size();
    // A first pass gathers the children on a stack shared with the passes below and gives the
    // list its room at once when they are known: counting them first would walk the sibling
    // links, a load waiting on a load, before the walk that visits them.
    const bool first = ln.child_nodes.empty();
    const size_t gathered = g_gathered.size();
    for (int32_t c = n.first_child; c >= 0; ++i) {
      UiNode& ch = sync_child(w, n, c, child_axis, changed, result, steady);
      gather(w, n, ch, sums);
      LayoutNode* cl = &ch.layout;
      if (first) {
        g_gathered.push_back(cl);
      } else if (i < ln.child_nodes.size()) {
        if (ln.child_nodes[i] != cl) {
          ln.child_nodes[i] = cl;
          changed = true;
        }
      } else {
        ln.add_child(cl);
        changed = true;
      }
      c = ch.next_sibling;
    }
    if (first && g_gathered.size() > gathered) {
      ln.child_nodes.reserve(g_gathered.size() - gathered);
      for (size_t k = gathered; k < g_gathered.size(); ++k) ln.add_child(g_gathered[k]);
      g_gathered.resize(gathered);
      changed = true;
    }
    if (ln.child_nodes.size() > i) {
      ln.truncate_children(i);
      changed = true;
    }
    settle_children(w, base, changed, result);
  }
  return finish_sync(w, index, parent_axis, pv, !same_rules, changed, result, steady, &sums);
}

double lay_out_at(WindowTree& w, int32_t index, double x, double y, double width, double height) {
  // Nodes laid in this pass carry a generation from here on: children laid again in place
  // while the records synced, then whatever the layout below lays.
  const uint32_t from = layout_generation() + 1;
  const uint32_t outer_from = g_pass_from;
  g_pass_from = from;
  // The gathering stack takes its room once rather than growing through a window's first pass.
  if (g_gathered.capacity() < 4096) g_gathered.reserve(4096);
  sync_layout_node(w, index, 0);
  g_pass_from = outer_from;
  // Marks spent by this pass leave the list.
  std::erase_if(g_marks, [&](const std::pair<const WindowTree*, int32_t>& m) {
    return m.first == &w && (m.second < 0 || size_t(m.second) >= w.nodes.size() ||
                             !w.nodes[size_t(m.second)]->layout.record_sync.marked);
  });
  LayoutNode& ln = rec(w, index).layout;
  LayoutNode::layout(ln, width, height, false, true, w.snaps ? w.scale : 0);
  w.layout_generation = int32_t(layout_generation());
  place_laid_subtree(w, index, x, y, from);
  return ln.height;
}

}  // namespace ulra
