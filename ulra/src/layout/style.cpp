// Style slots, their resolution into a box, and the small records' rules.
#include <cmath>

#include "layout/engine.h"

namespace ulra {

// Resolves the lengths kept in a LayoutStyle into the plain numbers of a LayoutBox, and holds the
// small rules for clamping, alignment codes, gaps and pixel rounding. A length is a value with a
// unit: 1 is points, 2 a percent of a base, 3 points capped by the base, and any other unit is
// undefined. Setters pass through style_length, which turns unknown units into {0, 0}, and count
// each write. resolve_into then fills the box and records whether it depended on the width or
// height base.
StyleLength style_length(int32_t unit, double value) {
  if (unit >= 1 && unit <= 3) return StyleLength{value, unit};
  return StyleLength{0, 0};
}

// Without a defined base a percent is undefined, but capped points keep their full value. Against
// a base of 300, 50 percent gives 150 and capped 400 gives 300.
double resolve_length(int32_t unit, double value, double base) {
  switch (unit) {
    case 1:
      return value;
    case 2:
      return defined(base) ? value * base / 100 : kUndefined;
    case 3:
      return defined(base) && value > base ? base : value;
    default:
      return kUndefined;
  }
}

namespace {

// Paddings, borders and margins: points, or a percent of the inner width; otherwise 0. A percent
// is noted in `pct`, so the box learns what it depends on in the same pass.
inline double edge(const StyleLength& l, double w, bool& pct) {
  double v;
  if (l.unit == 1) {
    v = l.value;
  } else if (l.unit == 2) {
    pct = true;
    v = l.value * w / 100;
  } else {
    return 0;
  }
  // Only NaN fails v == v; turning it into 0 keeps it out of the sums built from the edges.
  return v == v ? v : 0;
}

// resolve_length, noting in `dep` a unit that depends on the base (percent or capped points).
// Tests in the order units are met: points for sizes, undefined for limits.
inline double length(const StyleLength& l, double base, bool& dep) {
  const int32_t u = l.unit;
  if (u == 1) return l.value;
  if (u != 2 && u != 3) return kUndefined;
  // Set before the base is looked at, so a length with an undefined base still counts as dependent
  // and the box is known to change once the base is.
  dep = true;
  if (u == 2) return defined(base) ? l.value * base / 100 : kUndefined;
  return defined(base) && l.value > base ? base : l.value;
}

inline bool percent_or_capped(const StyleLength& l) { return l.unit == 2 || l.unit == 3; }

}  // namespace

LayoutBox LayoutStyle::resolve_box(double w, double h, LayoutBox* reuse) const {
  if (reuse) {
    resolve_into(w, h, *reuse);
    return *reuse;
  }
  LayoutBox b;
  resolve_into(w, h, b);
  return b;
}

// Overwrites b; its scale stamp stays, so a root's stamp outlives a style change.
void LayoutStyle::resolve_into(double w, double h, LayoutBox& b) const {
  // Top and bottom edges take w as well, so a percent there makes the box depend on the width, not
  // the height.
  bool wd = false, hd = false;
  b.padding_left = edge(padding_left, w, wd);
  b.padding_top = edge(padding_top, w, wd);
  b.padding_right = edge(padding_right, w, wd);
  b.padding_bottom = edge(padding_bottom, w, wd);
  b.border_left = edge(border_left, w, wd);
  b.border_top = edge(border_top, w, wd);
  b.border_right = edge(border_right, w, wd);
  b.border_bottom = edge(border_bottom, w, wd);
  b.margin_left = edge(margin_left, w, wd);
  b.margin_top = edge(margin_top, w, wd);
  b.margin_right = edge(margin_right, w, wd);
  b.margin_bottom = edge(margin_bottom, w, wd);
  // The edges must already be in b, since both sums are read from it.
  double hpb = b.horizontal_pb(), vpb = b.vertical_pb();
  // With content_box the style's sizes leave out padding and border, so they are added: width 100
  // with hpb 20 becomes 120.
  double wx = content_box ? hpb : 0, hx = content_box ? vpb : 0;
  b.width = length(width, w, wd) + wx;
  b.height = length(height, h, hd) + hx;
  double mw = length(min_width, w, wd) + wx;
  // An undefined minimum compares false and falls to hpb, so min_width is never below the box's
  // own padding and border.
  b.min_width = mw > hpb ? mw : hpb;
  // A box that collapses with its children may shrink past its vertical padding, down to its
  // borders.
  double floor_h = collapses_with_children ? b.border_top + b.border_bottom : vpb;
  double mh = length(min_height, h, hd) + hx;
  b.min_height = mh > floor_h ? mh : floor_h;
  b.max_width = length(max_width, w, wd) + wx;
  b.max_height = length(max_height, h, hd) + hx;
  b.width_depends = wd ? 1 : 0;
  b.height_depends = hd ? 1 : 0;
}

// As resolve_into sets width_depends and height_depends.
bool LayoutStyle::box_depends_on_bases() const {
  // Edges test for percent alone because edge() reads capped points as 0. Keep both lists in step
  // with the slots resolve_into reads.
  const StyleLength* edges[] = {&padding_left, &padding_top, &padding_right, &padding_bottom,
                                &border_left,  &border_top,  &border_right,  &border_bottom,
                                &margin_left,  &margin_top,  &margin_right,  &margin_bottom};
  bool any = false;
  for (const StyleLength* e : edges) any |= e->unit == 2;
  const StyleLength* sizes[] = {&width, &min_width, &max_width, &height, &min_height, &max_height};
  for (const StyleLength* l : sizes) any |= percent_or_capped(*l);
  return any;
}

// The fallback sizes come from resolve_into with the content_box addition already in them, so only
// a basis gets it here. A percent basis with an undefined main_inner also falls back.
double LayoutStyle::basis_size(const LayoutBox& box, bool row, double main_inner) const {
  double b = resolve_length(basis, main_inner);
  if (defined(b) && basis.unit != 0)
    return b + (content_box ? (row ? box.horizontal_pb() : box.vertical_pb()) : 0);
  return row ? box.width : box.height;
}

// The leading inset wins when both are defined. A trailing inset pushes the other way: inset_right
// 10 alone gives -10.
double LayoutStyle::relative_offset(double w, double h, bool horizontal) const {
  if (position != 0) return 0;
  const StyleLength& lead = horizontal ? inset_left : inset_top;
  const StyleLength& trail = horizontal ? inset_right : inset_bottom;
  double base = horizontal ? w : h;
  double v = resolve_length(lead, base);
  if (defined(v)) return v;
  v = resolve_length(trail, base);
  if (defined(v)) return -v;
  return 0;
}

double LayoutStyle::snap_main_size(double v, double scale) const {
  const BoxChannel& c = channel;
  // Once now reaches end_time, or in any other case that fails this test, the undefined ends below
  // make snap_between simply round up.
  if (c.running() && defined(c.target) && c.now < c.end_time && c.along_width == 0)
    return snap_between(v, c.from, c.target, scale);
  return snap_between(v, kUndefined, kUndefined, scale);
}

// A negative squeeze_to means no cap. It can only lower the minimum: 30 turns 50 into 30 but
// leaves 20 alone.
double LayoutStyle::cap_min_width(double min_width_value) const {
  if (squeeze_to >= 0 && squeeze_to < min_width_value) return squeeze_to;
  return min_width_value;
}

// Two lengths of unit 0 are equal whatever their values hold.
bool length_option_equals(const StyleLength& a, const StyleLength& b) {
  if (a.unit == 0 && b.unit == 0) return true;
  return a.unit == b.unit && a.value == b.value;
}

// Codes above 8 fold into one, so 10 equals 12 but 8 does not equal 9.
bool align_equals(int32_t code, int32_t kind) {
  return (code > 8 ? 9 : code) == (kind > 8 ? 9 : kind);
}

int32_t align_self_of(const LayoutStyle& parent, const LayoutStyle& child) {
  return child.align_self == 0 ? parent.align_items : child.align_self;
}

// An undefined limit compares false, so it needs no test of its own.
double clamp_min_max(double v, double min, double max) {
  // The minimum is applied last and wins a conflict: 50 with min 40 and max 30 ends at 40.
  if (v > max) v = max;
  if (v < min) v = min;
  return v;
}

double gap_points(const StyleLength& g) { return g.unit == 1 && defined(g.value) ? g.value : 0; }

// The count rises even when the same value is written again.
#define ULRA_LENGTH_SETTER(slot)                   \
  void set_##slot(LayoutStyle& s, StyleLength v) { \
    s.slot = style_length(v.unit, v.value);        \
    ++s.change_count;                              \
  }
ULRA_LENGTH_SETTER(basis)
ULRA_LENGTH_SETTER(width)
ULRA_LENGTH_SETTER(height)
ULRA_LENGTH_SETTER(min_width)
ULRA_LENGTH_SETTER(min_height)
ULRA_LENGTH_SETTER(max_width)
ULRA_LENGTH_SETTER(max_height)
ULRA_LENGTH_SETTER(margin_left)
ULRA_LENGTH_SETTER(margin_top)
ULRA_LENGTH_SETTER(margin_right)
ULRA_LENGTH_SETTER(margin_bottom)
ULRA_LENGTH_SETTER(padding_left)
ULRA_LENGTH_SETTER(padding_top)
ULRA_LENGTH_SETTER(padding_right)
ULRA_LENGTH_SETTER(padding_bottom)
ULRA_LENGTH_SETTER(inset_left)
ULRA_LENGTH_SETTER(inset_top)
ULRA_LENGTH_SETTER(inset_right)
ULRA_LENGTH_SETTER(inset_bottom)
ULRA_LENGTH_SETTER(column_gap)
ULRA_LENGTH_SETTER(row_gap)
#undef ULRA_LENGTH_SETTER

#define ULRA_LENGTH_GETTER(slot) \
  StyleLength slot(const LayoutStyle& s) { return style_length(s.slot.unit, s.slot.value); }
ULRA_LENGTH_GETTER(border_left)
ULRA_LENGTH_GETTER(border_right)
ULRA_LENGTH_GETTER(inset_left)
ULRA_LENGTH_GETTER(inset_top)
ULRA_LENGTH_GETTER(inset_right)
ULRA_LENGTH_GETTER(inset_bottom)
ULRA_LENGTH_GETTER(max_width)
ULRA_LENGTH_GETTER(min_width)
ULRA_LENGTH_GETTER(padding_left)
ULRA_LENGTH_GETTER(padding_right)
#undef ULRA_LENGTH_GETTER

// Pixel rounding.

double round_to_pixels(double v) {
  // At scale 2, 10.3 becomes floor(21.1) / 2 = 10.5.
  double s = g_layout.scale;
  return s > 0 ? std::floor(v * s + 0.5) / s : v;
}

double ceil_to_pixels(double v, double scale) {
  if (v == 0) return v;
  // The 1e-6 keeps floating-point noise from costing a whole pixel: 10.0000001 at scale 1 stays
  // 10.
  return std::ceil(v * scale - 1e-6) / scale;
}

// Maps the range between from and to onto its pixel-rounded ends, so a moving value starts and
// lands on whole pixels. At s 1, 10.2 to 20.6 becomes 11 to 21, and 12.8, a quarter of the way,
// gives 13.5 and then 14.
double snap_between(double v, double from, double to, double s) {
  if (s <= 0) return v;
  // Nearly equal ends are caught here too, which keeps the division by to - from away from zero.
  if (!defined(from) || !defined(to) || std::fabs(to - from) < 1e-6)
    return std::ceil(v * s - 1e-6) / s;
  // f is in pixels while t is already divided by s; p below comes out in pixels.
  double f = std::ceil(from * s - 1e-6);
  double t = std::ceil(to * s - 1e-6) / s;
  double p = ((v - from) / (to - from) * (t - f / s) + f / s) * s;
  if (from < to) {
    double r = std::ceil(p - 1e-6) / s;
    return t > r ? r : t;
  }
  // A shrinking value rounds down, towards its target, and stops at t.
  double r = std::floor(p + 1e-6) / s;
  return t < r ? r : t;
}

double round_half_up(double v) {
  // Doubles this large have no fraction left to round.
  if (v == 0 || !defined(v) || std::fabs(v) >= 4503599627370496.0) return v;
  // Adding 0.5 to the largest double below 0.5 would itself round to 1, so this range is answered
  // directly.
  if (v > 0 && v < 0.5) return 0;
  if (v >= -0.5 && v < 0) return -0.0;
  return std::floor(v + 0.5);
}

double round_to_micro(double a, double b) { return round_half_up((a - b) / 1e-6) * 1e-6; }

void LayoutNode::round_to_pixels(LayoutNode& n, double px, double py) {
  double nx = round_half_up(n.x), ny = round_half_up(n.y);
  // The size is the distance between rounded absolute edges, so neighbours meet without gaps: two
  // widths of 10.4 from 0 have edges 0, 10 and 21, giving 10 and 11.
  double nw = round_half_up(px + n.x + n.width) - round_half_up(px + n.x);
  double nh = round_half_up(py + n.y + n.height) - round_half_up(py + n.y);
  // Children need this node's unrounded position, so n is overwritten only after they are done.
  for (LayoutNode* c : n.child_nodes) round_to_pixels(*c, px + n.x, py + n.y);
  n.x = nx;
  n.y = ny;
  n.width = nw;
  n.height = nh;
}

}  // namespace ulra
