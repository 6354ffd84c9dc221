/*
 * Works out corner radii so that a box lying in the corner of a rounded container stays concentric
 * with it, and words a finding where that fails. corner_pass takes the records' looks, then runs
 * radius_around, the linked surfaces and derive_corners in that order; lint_corners reads the
 * resulting radii and findings, so it belongs after the pass. The geometry is written as templates
 * that run over the window tree or the flat CornerStore through accessors of the same names. With
 * old views hung in the view tree, the store pass is tried first, and a finding there sends the
 * work to the full walk.
 */
#include "lint/corners.h"

#include <algorithm>
#include <cmath>

#include "hostapi/plain_facades.h"
#include "lint/corner_records.h"
#include "lint/lint_walk.h"
#include "paint/corners.h"
#include "scroll/list.h"
#include "scroll/list_host.h"
#include "scroll/sideways.h"
#include "signals/graph.h"
#include "style/current_theme.h"
#include "style/theme.h"
#include "view/number_text.h"
#include "view/tree.h"
#include "walk/paint_clips.h"
#include "window_host/old_views.h"
#include "window_host/window_host.h"
#include "window_input/hit_regions.h"
#include "window_input/style_values.h"

namespace ulra {

// Corners are numbered clockwise from the top left, 0 to 3, and the same number indexes
// drawn.corners, the window's corner_radii and linked_corners.
const std::array<const char*, 4> kCornerNames{"top left", "top right", "bottom right",
                                              "bottom left"};

namespace {

// rec, rec_mut, in_use, parent_of, win and count_of exist once for the window tree and once for
// the store, so that one template body serves both. rec checks no bounds: an index has to have
// passed in_use or come from a loop over the count.
const UiNode& rec(const WindowTree& w, int32_t i) { return *w.nodes[static_cast<size_t>(i)]; }
UiNode& rec_mut(WindowTree& w, int32_t i) { return *w.nodes[static_cast<size_t>(i)]; }
// Links between records are indices, and anything outside 0 to node_count - 1 ends a walk. The
// child loops rely on this for their stop condition.
bool in_use(const WindowTree& w, int32_t i) { return i >= 0 && i < w.node_count; }
// A parent link that points outside the records in use reads as -1, so the climbing loops need no
// test beyond a >= 0.
int32_t parent_of(const WindowTree& w, int32_t i) {
  const int32_t p = rec(w, i).parent;
  return in_use(w, p) ? p : -1;
}
const WindowTree& win(const WindowTree& w) { return w; }
int32_t count_of(const WindowTree& w) { return w.node_count; }
bool scroll_content_of(const WindowTree& w, int32_t i) {
  return w.lint_scroll_content.count(i) != 0;
}

// The store's side of the accessors. recs may be longer than count, since it keeps its size
// between passes; records from count on are stale and in_use keeps walks out of them.
const CornerRec& rec(const CornerStore& s, int32_t i) { return s.recs[static_cast<size_t>(i)]; }
CornerRec& rec_mut(CornerStore& s, int32_t i) { return s.recs[static_cast<size_t>(i)]; }
bool in_use(const CornerStore& s, int32_t i) { return i >= 0 && i < s.count; }
int32_t parent_of(const CornerStore& s, int32_t i) {
  const int32_t p = rec(s, i).parent;
  return in_use(s, p) ? p : -1;
}
const WindowTree& win(const CornerStore& s) { return *s.window; }
int32_t count_of(const CornerStore& s) { return s.count; }
// Here the answer was copied into the record by copy_own_records, where the window tree looks it
// up in a set.
bool scroll_content_of(const CornerStore& s, int32_t i) { return rec(s, i).scroll_content; }

// A sentence of the pass: kept by the window; the store only notes that there is one, and the
// full walk then says it.
template <class Text>
void add_finding(WindowTree& w, Text text) {
  // The text comes as a callable, so the sentence is built here and nowhere else. The store's
  // overload drops the callable unrun, which lets the shared templates describe boxes without
  // paying for it in the store.
  w.corner_findings.push_back(text());
}
template <class Text>
void add_finding(CornerStore& s, Text) {
  // The flag makes corner_pass throw the store's result away and repeat the work over the walked
  // tree, where the sentence is made.
  s.found = true;
}

// Surfaces coinciding with a record: by a map over the window, by an array in the store.
int32_t linked_at(const LinkedSurfaces& l, int32_t a) {
  auto at = l.find(a);
  return at == l.end() ? -1 : at->second;
}
bool linked_empty(const LinkedSurfaces& l) { return l.empty(); }
// emplace leaves an existing entry alone, so the first surface put for a record stays. The store's
// put_linked does the same by writing only over -1; the two must agree or the two passes would
// give different radii.
void put_linked(LinkedSurfaces& l, int32_t a, int32_t s) { l.emplace(a, s); }
struct LinkedMarks {
  CornerStore* s;
};
int32_t linked_at(const LinkedMarks& l, int32_t a) {
  // The bounds test makes an index past the array read as no surface, the same as a key missing
  // from the map.
  return a >= 0 && static_cast<size_t>(a) < l.s->linked.size() ? l.s->linked[static_cast<size_t>(a)]
                                                               : -1;
}
bool linked_empty(const LinkedMarks& l) { return l.s->linked_count == 0; }
void put_linked(LinkedMarks& l, int32_t a, int32_t s) {
  int32_t& at = l.s->linked[static_cast<size_t>(a)];
  if (at < 0) {
    at = s;
    // linked_count goes up once per filled slot, so that linked_empty can answer without reading
    // the array.
    ++l.s->linked_count;
  }
}

// The records of nodes that show an image.
struct PictureMarks {
  // Offers the empty and count of a std::set, so that exempt_from_following_in takes either this
  // or the window's picture set.
  const CornerStore* s;
  bool empty() const { return !s->any_picture; }
  size_t count(int32_t i) const { return in_use(*s, i) && rec(*s, i).picture ? 1 : 0; }
};

// A box that stands for a sideways box clips what it moves, as a layer of its own.
template <class R>
bool layer_clip(const R& r) {
  return r.sideways_id != 0;
}
template <class R>
bool clips(const R& r) {
  // Records of kind 2, 4 and 6 count as clipping whatever their clips flag says. spills_below_in
  // reads the bare flag instead, so the two answers can differ for one record.
  return r.clips || layer_clip(r) || r.kind == 2 || r.kind == 4 || r.kind == 6;
}
template <class R>
bool decorated(const R& r) {
  return r.drawn.glass.has_value();
}
// The lowest byte is the alpha: 0x11223300 is no ground at all, 0x11223301 already is one.
bool has_ground(uint32_t rgba) { return (rgba & 0xffu) != 0; }
template <class R>
bool alive(const R& r) {
  // A box with opacity 0.01 or less or without area draws nothing that could have a corner. A NaN
  // size fails the comparisons and counts as not alive.
  return r.drawn.opacity > 0.01 && r.laid_width > 0 && r.laid_height > 0;
}
template <class R>
double half_side(const R& r) {
  // Half the shorter side is the largest radius a box can show: 10 for a box of 40 by 20. A corner
  // that reaches it to within half a pixel is called round in the rest of the code.
  return std::min(r.laid_width, r.laid_height) * 0.5;
}
// Corners 0 and 3 lie on the left, 0 and 1 at the top; the other side follows by negation, so c
// has to be within 0 to 3.
bool left_side(int32_t c) { return c == 0 || c == 3; }
bool top_side(int32_t c) { return c == 0 || c == 1; }
template <class R>
bool offset_set(const R& r) {
  return r.offset_x != 0 || r.offset_y != 0;  // a NaN is not 0 either
}
template <class R>
bool sticks_out_of(const R& r, const R& o) {
  // True when r passes an edge of o by more than half a pixel on at least one side.
  return r.x < o.x - 0.5 || r.y < o.y - 0.5 || r.x + r.laid_width > o.x + o.laid_width + 0.5 ||
         r.y + r.laid_height > o.y + o.laid_height + 0.5;
}
// The distance may be up to half a pixel outside the edge and has to be less than the radius: with
// r = 12, both -0.4 and 11.9 are near and 12 is not. At a distance equal to the radius a
// concentric corner would have radius 0. NaN is not near.
bool near_range(double d, double r) { return d >= -0.5 && d < r - 1e-6; }

// left, top, right, bottom of the record in the container.
template <class R>
std::array<double, 4> insets(const R& i, const R& k) {
  // A value is negative where i passes that edge of k. For k from 0 to 100 and i from 8 to 88
  // across, left is 8 and right is 12. The order is that of kEdgeNames and kEdgeCorners.
  return {i.x - k.x, i.y - k.y, (k.x + k.laid_width) - (i.x + i.laid_width),
          (k.y + k.laid_height) - (i.y + i.laid_height)};
}

double scale_of(const WindowTree& w, int32_t i) {
  auto at = w.lint_scales.find(i);
  return at == w.lint_scales.end() ? 1.0 : at->second;
}

// Asks whether f is no more than twice as large as a in both directions.
bool at_most_double(const UiNode& a, const UiNode& f) {
  return f.laid_width <= a.laid_width * 2 && f.laid_height <= a.laid_height * 2;
}

template <class R>
bool is_pressable(const R& r) {
  // A record without a key is not pressable even when its flag is set.
  return r.key != 0 && r.pressable;
}

template <class R>
double drawn_radius(const R& r) {
  // The said radius is cut to what the box can show: 999 on a box of 40 by 20 draws as 10. Tests
  // of roundness and distance use this value, not the said one.
  return std::min(r.drawn.radius, half_side(r));
}
template <class R>
double drawn_corner(const R& r, int32_t c) {
  // Single corners win over the common radius when they are set, and the cut to half the shorter
  // side is made per corner.
  const double own = r.drawn.corners ? (*r.drawn.corners)[static_cast<size_t>(c)] : r.drawn.radius;
  return std::min(own, half_side(r));
}
template <class R>
std::array<double, 4> record_corner_radii(const R& r) {
  // Unlike drawn_corner this gives the radii as said, without the cut to half the shorter side, so
  // they can be written back unchanged.
  if (r.drawn.corners) return *r.drawn.corners;
  const double u = r.drawn.radius;
  return {u, u, u, u};
}
template <class R>
void set_record_corners(R& r, const std::array<double, 4>& radii) {
  const auto [lo, hi] = std::minmax_element(radii.begin(), radii.end());
  // drawn.radius keeps the greatest of the four even when they differ, so that a test such as
  // drawn.radius < 0.5 still means that no corner is rounded. With 8, 8, 0, 0 the radius is 8 and
  // corners holds the four; with four equal values corners is empty.
  r.drawn.radius = *hi;
  if (*hi - *lo <= 1e-6)
    r.drawn.corners.reset();
  else
    r.drawn.corners = radii;
}
// The store holds no insets, so this returns the answer worked out when the record was copied.
bool out_of_flow(const CornerRec& r) { return r.oof; }
template <class R>
bool draws_box(const R& r) {
  if (r.kind != 0 || !alive(r)) return false;
  return has_ground(r.drawn.ground) || (r.drawn.edge_width > 0 && r.drawn.edge_colour != 0);
}
template <class R>
bool wide_pressable(const R& r) {
  // Wide means more than one and a half times the height: 61 by 40 is wide, 60 by 40 is not.
  return r.kind == 0 && is_pressable(r) && r.laid_width > r.laid_height * 1.5;
}
template <class R>
std::pair<double, double> corner_offsets(const R& o, const R& i, int32_t c) {
  // How far corner c of i lies inside the same corner of o, across and down, positive inwards. For
  // corner 2 it is measured from the right and bottom edges, so callers treat the four corners
  // alike.
  const double h = left_side(c) ? i.x - o.x : (o.x + o.laid_width) - (i.x + i.laid_width);
  const double v = top_side(c) ? i.y - o.y : (o.y + o.laid_height) - (i.y + i.laid_height);
  return {h, v};
}

// These are declared ahead because the templates call one another against the order they stand in:
// corner_inset_in, for one, uses corner_cut_by_clip_in and corner_hidden_in, which are defined
// after it.
template <class S>
bool fills_window_in(const S& w, int32_t i);
template <class S>
bool spills_below_in(const S& w, int32_t i, double top);
template <class S, class L>
std::optional<CornerContainer> corner_container_in(const S& w, int32_t i, const L& linked);
template <class S>
double container_radius_in(const S& w, const CornerContainer& c);
template <class S>
double container_corner_in(const S& w, const CornerContainer& c, int32_t corner);
template <class S>
double container_half_side_in(const S& w, const CornerContainer& c);
template <class S>
std::optional<double> corner_inset_in(const S& w, int32_t i, int32_t k, int32_t c, double r);
template <class S>
bool corner_cut_by_clip_in(const S& w, int32_t i, int32_t k, int32_t c);
template <class S>
bool corner_hidden_in(const S& w, int32_t i, int32_t c);
template <class S>
std::pair<bool, bool> scroll_axes_between_in(const S& w, int32_t i, int32_t k);
template <class St, class Pics>
bool exempt_from_following_in(const St& w, int32_t i, int32_t k, double radius, int32_t source,
                              const Pics& pictures);

std::string n(double v) { return corner_number(v); }

}  // namespace

std::string corner_number(double v) { return number_text_utf8(v); }

// The template argument is written out on purpose. A bare drawn_radius(r) would pick this plain
// function over the template and call itself without end; the wrappers below with <UiNode> are
// written so for the same reason.
double drawn_radius(const UiNode& r) { return drawn_radius<UiNode>(r); }

double drawn_corner(const UiNode& r, int32_t c) { return drawn_corner<UiNode>(r, c); }

std::array<double, 4> record_corner_radii(const UiNode& r) {
  return record_corner_radii<UiNode>(r);
}

void set_record_corners(UiNode& r, const std::array<double, 4>& radii) {
  set_record_corners<UiNode>(r, radii);
}

// An inset that is not set is NaN, so a set inset of 0 also takes the record out of the flow.
// copy_own_records stores this answer in oof.
bool out_of_flow(const UiNode& r) {
  return r.pinned || !std::isnan(r.inset_left) || !std::isnan(r.inset_top) ||
         !std::isnan(r.inset_right) || !std::isnan(r.inset_bottom);
}

bool draws_box(const UiNode& r) { return draws_box<UiNode>(r); }

bool draws_own(const UiNode& r) {
  // Adds boxes that have glass but neither ground nor edge: their corners show too.
  return draws_box(r) || (r.kind == 0 && alive(r) && decorated(r));
}

// A state look or a lit state is enough, even with a square corner. Otherwise the record has to be
// pressable, not wide, and have a radius of at least 0.5.
bool shows_corners(const UiNode& r) {
  if (r.kind != 0 || !alive(r)) return false;
  if (r.state_look || r.lit) return true;
  return is_pressable(r) && !(r.laid_width > r.laid_height * 1.5) && r.drawn.radius >= 0.5;
}

bool wide_pressable(const UiNode& r) { return wide_pressable<UiNode>(r); }

std::pair<double, double> corner_offsets(const UiNode& o, const UiNode& i, int32_t c) {
  return corner_offsets<UiNode>(o, i, c);
}

// Alike means that the greatest and the least differ by at most half a pixel: 10, 10, 10.4, 10
// passes and 10, 10, 12, 12 does not.
bool corners_alike(const std::array<double, 4>& v) {
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return *hi - *lo <= 0.5;
}

// The box has to be at least as near to the two edges of corner c as to the two opposite ones,
// give or take half a pixel. With left 4, right 40 and equal top and bottom it belongs to corners
// 0 and 3; a box centred both ways belongs to all four.
bool on_corner_side(int32_t c, double left, double top, double right, double bottom) {
  const bool across = (c == 1 || c == 2) ? right <= left + 0.5 : left <= right + 0.5;
  const bool down = top_side(c) ? top <= bottom + 0.5 : bottom <= top + 0.5;
  return across && down;
}

// True for a box that reaches into both corners of a side: close to two opposite edges and longer
// in that direction. With r = 12, a box of 200 by 40 that stands 8 from left and right spans; a
// box of 40 by 40 does not.
bool spans_corners(double left, double top, double right, double bottom, double r, double w,
                   double h) {
  auto near = [r](double a, double b) {
    return a >= -0.5 && a < r - 0.5 && b >= -0.5 && b < r - 0.5;
  };
  return (near(left, right) && w > h + 0.5) || (near(top, bottom) && h > w + 0.5);
}

namespace {
template <class S>
bool fills_window_in(const S& w, int32_t i) {
  // Only a root record counts, and only if the window has a corner of at least 6. Its place and
  // size are compared with the window's to half a pixel, so a root that was moved or is still the
  // wrong size does not stand for the window.
  const auto& r = rec(w, i);
  return win(w).corner_radius >= 6 && r.parent < 0 && std::fabs(r.x) <= 0.5 &&
         std::fabs(r.y) <= 0.5 && std::fabs(r.laid_width - win(w).width) <= 0.5 &&
         std::fabs(r.laid_height - win(w).height) <= 0.5;
}
}  // namespace

bool fills_window(const WindowTree& w, int32_t i) { return fills_window_in(w, i); }

double window_corner(const WindowTree& w, int32_t c) {
  // A corner value of 0 or less means that none was given, and the common radius is used for that
  // corner.
  const double own = w.corner_radii[static_cast<size_t>(c)];
  return own > 0 ? own : w.corner_radius;
}

// a is the outer radius and b the inner one, so a - b is the room left between them. With a least
// inset of 4, radii 20 and 18 leave 2, which is below the 3.5 asked for. Without ranges it is
// enough that the inner radius is not the larger one.
bool below_allowance(const WindowTree& w, double a, double b) {
  if (w.corner_ranges) return a - b < (*w.corner_ranges)[2] - 0.5;
  return a - b < -0.5;
}

namespace {
template <class S>
bool spills_below_in(const S& w, int32_t i, double top) {
  // Answers whether the content of i that begins at `top` or lower runs on past i's bottom edge,
  // as rows do in a box that is not scrolled to its end.
  const auto& a = rec(w, i);
  const double bottom = a.y + a.laid_height;
  // Depth first through the subtree; a box that clips above the bottom hides what it holds.
  static thread_local std::vector<int32_t> stack;
  // The list is kept between calls and emptied here rather than at the end, because the function
  // returns from the middle of the loop. It must not be entered again while it runs.
  stack.clear();
  for (int32_t c = a.first_child; in_use(w, c); c = rec(w, c).next_sibling) stack.push_back(c);
  while (!stack.empty()) {
    const int32_t d = stack.back();
    stack.pop_back();
    const auto& r = rec(w, d);
    // A pinned record is passed over together with what it holds.
    if (r.pinned) continue;
    if (r.laid_height > 0 && r.y >= top - 0.5 && r.y + r.laid_height > bottom + 0.5) return true;
    // This record ends above the bottom and clips, so nothing inside it can show below the bottom;
    // its children need no visit.
    if (r.clips && r.y + r.laid_height <= bottom + 0.5) continue;
    for (int32_t c = r.first_child; in_use(w, c); c = rec(w, c).next_sibling) stack.push_back(c);
  }
  return false;
}
}  // namespace

// Without ranges every value is allowed. The four values are least radius, greatest radius, least
// inset and greatest inset, and both ends give half a pixel.
bool radius_in_range(const WindowTree& w, double x) {
  if (!w.corner_ranges) return true;
  return x >= (*w.corner_ranges)[0] - 0.5 && x <= (*w.corner_ranges)[1] + 0.5;
}

bool inset_in_range(const WindowTree& w, double x) {
  if (!w.corner_ranges) return true;
  return x >= (*w.corner_ranges)[2] - 0.5 && x <= (*w.corner_ranges)[3] + 0.5;
}

double clamp_inset(const WindowTree& w, double r, double d) {
  if (!w.corner_ranges) return d;
  const auto& g = *w.corner_ranges;
  // An inset d leaves the radius r - d, so keeping the radius within g[0] to g[1] bounds d by r -
  // g[1] and r - g[0], on top of its own range. With radii 4 to 16, insets 2 to 12 and r = 24, a d
  // of 3 becomes 8, which gives radius 16.
  const double lo = std::max(g[2], r - g[1]);
  const double hi = std::min(g[3], r - g[0]);
  // The upper bound is applied last and wins when the two bounds cross: with the same ranges and r
  // = 40 the bounds are 24 and 12, and the result is 12.
  return std::min(std::max(d, lo), hi);
}

// The radius that a corner with `own` takes at distance d inside a corner r, or nothing when it
// should stay as it is. With r = 16, d = 6 and half = 20 it is 10.
std::optional<double> follow_radius(const WindowTree& w, double own, double half, double r,
                                    double d) {
  // A fully round corner is a shape of its own and is left alone.
  if (own >= half - 0.5) return std::nullopt;
  const double v = std::max(r - d, 0.0);
  // The new radius must not turn the box into a fully round one either. Written as a negation, the
  // test also turns down a NaN.
  if (!(half - 0.5 > v)) return std::nullopt;
  if (w.corner_ranges && !(v >= (*w.corner_ranges)[0] - 0.5 && v <= (*w.corner_ranges)[1] + 0.5))
    return std::nullopt;
  return v;
}

namespace {
template <class S, class Out>
void fill_linked_surfaces(const S& w, Out& out) {
  // Maps each wrapper to the rounded surface that fills it exactly. corner_container_in can then
  // treat a parent that draws nothing as having the corner of the box inside it. Surfaces are
  // visited by rising index and the first put stays, so the lowest index wins.
  for (int32_t s = 0; s < count_of(w); ++s) {
    const auto& r = rec(w, s);
    if (r.kind != 0 || drawn_radius(r) < 6 || !(draws_box(r) || decorated(r))) continue;
    for (int32_t a = parent_of(w, s); a >= 0; a = parent_of(w, a)) {
      const auto& p = rec(w, a);
      // Each ancestor is compared with the surface itself, not with the one below it, so
      // half-pixel differences cannot add up on the way. The first ancestor that differs ends the
      // climb.
      if (std::fabs(p.x - r.x) > 0.5 || std::fabs(p.y - r.y) > 0.5 ||
          std::fabs(p.laid_width - r.laid_width) > 0.5 ||
          std::fabs(p.laid_height - r.laid_height) > 0.5)
        break;
      put_linked(out, a, s);
    }
  }
}
}  // namespace

LinkedSurfaces linked_surfaces(const WindowTree& w) {
  LinkedSurfaces out;
  fill_linked_surfaces(w, out);
  return out;
}

namespace {
template <class S, class L>
std::optional<CornerContainer> corner_container_in(const S& w, int32_t i, const L& linked) {
  // Climbs from i to the nearest ancestor that shows a corner of at least 6, by itself or through
  // a linked surface. container is the record whose edges count, source the one whose radius
  // counts; they differ in the linked case.
  int32_t root = i;
  for (int32_t a = parent_of(w, i); a >= 0; a = parent_of(w, a)) {
    root = a;
    const auto& r = rec(w, a);
    // A radius alone is not enough: the ancestor has to make its shape seen, by drawing, clipping
    // or being a wide pressable. A wide box that asks for an Inner radius counts as well.
    if (r.kind == 0 && drawn_radius(r) >= 6 &&
        (draws_box(r) || decorated(r) || r.clips || wide_pressable(r) ||
         (r.laid_width > r.laid_height * 1.5 && (r.radius_mode == 1 || r.radius_mode == 2))))
      return CornerContainer{a, a, false};
    if (!linked_empty(linked)) {
      const int32_t s = linked_at(linked, a);
      // The surface may be i itself, filling its own wrapper. It must not follow its own corner,
      // so the climb goes on.
      if (s >= 0 && s != i) return CornerContainer{a, s, false};
    }
  }
  // Only the topmost ancestor can stand for the window. A record without a parent has root equal
  // to i and so no container.
  if (root != i && fills_window_in(w, root)) return CornerContainer{root, root, true};
  return std::nullopt;
}
}  // namespace

std::optional<CornerContainer> corner_container(const WindowTree& w, int32_t i,
                                                const LinkedSurfaces& linked) {
  return corner_container_in(w, i, linked);
}

namespace {
template <class S>
double container_radius_in(const S& w, const CornerContainer& c) {
  // For the window the radius comes from the window's values; the root record that stands for it
  // may have no radius of its own.
  return c.window ? win(w).corner_radius : drawn_radius(rec(w, c.source));
}
}  // namespace

double container_radius(const WindowTree& w, const CornerContainer& c) {
  return container_radius_in(w, c);
}

namespace {
template <class S>
double container_corner_in(const S& w, const CornerContainer& c, int32_t corner) {
  return c.window ? window_corner(win(w), corner) : drawn_corner(rec(w, c.source), corner);
}
}  // namespace

double container_corner(const WindowTree& w, const CornerContainer& c, int32_t corner) {
  return container_corner_in(w, c, corner);
}

namespace {
template <class S>
double container_half_side_in(const S& w, const CornerContainer& c) {
  // The window has no half side here: its common radius takes the place, so a min with this value
  // caps a window corner at that radius.
  return c.window ? win(w).corner_radius : half_side(rec(w, c.source));
}
}  // namespace

double container_half_side(const WindowTree& w, const CornerContainer& c) {
  return container_half_side_in(w, c);
}

namespace {
template <class S>
std::optional<double> corner_inset_in(const S& w, int32_t i, int32_t k, int32_t c, double r) {
  // The distance of corner c of i from the two edges of k that meet there, or nothing when no
  // concentric corner is possible. With r = 16, distances of 6 and 6.3 give 6.3; 6 and 8 give
  // nothing.
  const std::array<double, 4> s = insets(rec(w, i), rec(w, k));
  const double h = left_side(c) ? s[0] : s[2];
  const double v = top_side(c) ? s[1] : s[3];
  if (!(h >= -0.5 && v >= -0.5 && h < r && v < r)) return std::nullopt;
  if (!on_corner_side(c, s[0], s[1], s[2], s[3])) return std::nullopt;
  if (std::fabs(h - v) > 0.5) return std::nullopt;
  // Tested last because it climbs the ancestors and samples curves, where the tests above only
  // compare numbers. A corner that cannot be seen needs no radius to match.
  if (corner_cut_by_clip_in(w, i, k, c) || corner_hidden_in(w, i, c)) return std::nullopt;
  return std::max(h, v);
}
}  // namespace

std::optional<double> corner_inset(const WindowTree& w, int32_t i, int32_t k, int32_t c, double r) {
  return corner_inset_in(w, i, k, c, r);
}

namespace {
template <class S>
bool corner_cut_by_clip_in(const S& w, int32_t i, int32_t k, int32_t c) {
  // Tells whether a rounded clip above i takes away the whole curve of corner c. Sixteen points
  // along the curve are tested against the clip's corner; the corner counts as cut when none of
  // them lies more than half a pixel inside.
  const auto& r = rec(w, i);
  const double e = drawn_corner(r, c);
  const double s_i = corner_smoothness(e, half_side(r));
  // How far the curve runs along the edge. With smoothness 0 that is the radius itself, 12 for 12;
  // with smoothness 1 it is a quarter more, 15.
  const double reach_i = (0.25 * s_i + 1) * e;
  // The exponent of the curve. At smoothness 0 it is 2 and the curve is a plain quarter circle.
  const double m = 0.8284271247461903 * s_i + 2;
  for (int32_t a = parent_of(w, i); a >= 0; a = parent_of(w, a)) {
    const auto& A = rec(w, a);
    // The record that fills the window may not clip by itself, but the window's own corners cut
    // what lies there, so it is tested with the window's radius.
    const bool window_case = a == k && fills_window_in(w, a);
    if (!clips(A) && !window_case) continue;
    const double r_a = window_case ? window_corner(win(w), c) : drawn_corner(A, c);
    // A square clip has no curve that could cut the corner; what it hides is found by
    // corner_hidden_in.
    if (r_a < 0.5) continue;
    const auto [h, v] = corner_offsets(A, r, c);
    const double s_a = corner_smoothness(r_a, half_side(A));
    const double reach_a = (0.25 * s_a + 1) * r_a;
    // Beyond the reach of the clip's curve its edges are straight, so this ancestor cannot cut the
    // corner by its curve and the next one is looked at.
    if (!(h >= -0.5 && v >= -0.5 && h < reach_a && v < reach_a)) continue;
    bool inside = false;
    for (int32_t j = 0; j < 16 && !inside; ++j) {
      // From 0 to a quarter turn in 15 steps, both ends included. At t = 0 the point is (h, v +
      // reach_i), where the curve leaves the side edge. For a square corner reach_i is 0 and all
      // the points fall on the corner itself.
      const double t = j * (M_PI / 2) / 15;
      const double ct = std::cos(t), st = std::sin(t);
      const double sum = std::pow(std::fabs(ct), m) + std::pow(std::fabs(st), m);
      const double rho = reach_i / std::pow(sum, 1 / m);
      const double x = h + reach_i - rho * ct;
      const double y = v + reach_i - rho * st;
      // x and y are measured from the clip's corner inwards. Taking them from the half sizes gives
      // a point relative to the clip's centre, mirrored into one quadrant, so the four corners
      // need no cases of their own.
      const double d = smooth_corner_sd(A.laid_width * 0.5 - x, A.laid_height * 0.5 - y,
                                        A.laid_width * 0.5, A.laid_height * 0.5, r_a, s_a, 1e30);
      if (d < -0.5) inside = true;
    }
    if (!inside) return true;
  }
  return false;
}
}  // namespace

bool corner_cut_by_clip(const WindowTree& w, int32_t i, int32_t k, int32_t c) {
  return corner_cut_by_clip_in(w, i, k, c);
}

namespace {
template <class S>
bool corner_hidden_in(const S& w, int32_t i, int32_t c) {
  // Follows the bare corner point up through the clipping ancestors. Unlike
  // scroll_axes_between_in, the climb does not stop at the container, because a clip further out
  // hides the corner just as well.
  const auto& r = rec(w, i);
  const double px = left_side(c) ? r.x : r.x + r.laid_width;
  const double py = top_side(c) ? r.y : r.y + r.laid_height;
  for (int32_t a = parent_of(w, i); a >= 0; a = parent_of(w, a)) {
    const auto& A = rec(w, a);
    if (!clips(A)) continue;
    if (px < A.x - 0.5 || px > A.x + A.laid_width + 0.5 || py < A.y - 0.5 ||
        py > A.y + A.laid_height + 0.5)
      return true;
    // A bottom corner inside the clip is still not seen as an end when it lies in the band of the
    // clip's bottom radius and more content runs past the bottom. With a clip ending at 300 and
    // radius 20, the band begins at 279.5.
    if (!top_side(c) && py >= A.y + A.laid_height - drawn_radius(A) - 0.5 &&
        spills_below_in(w, a, py))
      return true;
  }
  return false;
}
}  // namespace

bool corner_hidden(const WindowTree& w, int32_t i, int32_t c) { return corner_hidden_in(w, i, c); }

namespace {

template <class R>
const SidewaysBox* layer_entry(const WindowTree& w, const R& r) {
  // A null result means that nothing is known of the box; scroll_axes_between_in then assumes that
  // it scrolls sideways.
  auto at = w.sideways_boxes.find(r.sideways_id);
  return at == w.sideways_boxes.end() ? nullptr : at->second.get();
}

// A layer that has not scrolled in this frame and whose content fits it moves nothing.
template <class S, class R>
bool layer_scroll_still(const S& w, const R& a, const SidewaysBox& e, int32_t child) {
  // The negated test also turns down a NaN offset. An entry that was not registered in this frame
  // may hold old values, so the layer is not taken to be still.
  if (!(std::fabs(e.offset) <= 0.5) || e.registered_frame != win(w).frame_count) return false;
  // When the entry names no usable content record, the child through which the climb came stands
  // in for it.
  const int32_t content = in_use(w, e.content_index) ? e.content_index : child;
  if (!in_use(w, content)) return false;
  const auto& c = rec(w, content);
  // An axis other than 0 is vertical, so heights are compared, otherwise widths. Content up to
  // half a pixel larger still fits.
  return e.axis != 0 ? c.laid_height <= a.laid_height + 0.5 : c.laid_width <= a.laid_width + 0.5;
}

}  // namespace

namespace {
template <class S>
std::pair<bool, bool> scroll_axes_between_in(const S& w, int32_t i, int32_t k) {
  // Tells whether something between i and k can scroll up and down, or sideways. Distances to the
  // edges of k in such a direction change while scrolling, so the callers leave them out. k itself
  // is not looked at.
  bool vertical = false, sideways = false;
  // child trails a by one step. An overflowing record scrolls only its scroll content, so it
  // counts when the climb came through that child and not through something laid beside it.
  int32_t child = i;
  for (int32_t a = parent_of(w, i); a >= 0 && a != k; child = a, a = parent_of(w, a)) {
    const auto& r = rec(w, a);
    if (r.kind == 2 || (r.overflowing && scroll_content_of(w, child))) vertical = true;
    if (!layer_clip(r)) continue;
    const SidewaysBox* e = layer_entry(win(w), r);
    if (e == nullptr) {
      sideways = true;
    } else if (!layer_scroll_still(w, r, *e, child)) {
      (e->axis != 0 ? vertical : sideways) = true;
    }
  }
  return {vertical, sideways};
}
}  // namespace

std::pair<bool, bool> scroll_axes_between(const WindowTree& w, int32_t i, int32_t k) {
  return scroll_axes_between_in(w, i, k);
}

// The nearest record with a paint clip, i included, decides alone; clips further up are not asked.
// A box that only touches the clip's edge counts as away, since nothing of it is painted.
bool scrolled_away(const WindowTree& w, int32_t i) {
  const UiNode& r = rec(w, i);
  for (int32_t a = i; a >= 0; a = parent_of(w, a)) {
    const std::optional<std::array<double, 4>> c = paint_clip_of(w, a);
    if (!c) continue;
    const auto& [x0, y0, x1, y1] = *c;
    return x1 <= r.x || y1 <= r.y || x0 >= r.x + r.laid_width || y0 >= r.y + r.laid_height;
  }
  return false;
}

namespace {
template <class St, class Pics>
bool exempt_from_following_in(const St& w, int32_t i, int32_t k, double radius, int32_t source,
                              const Pics& pictures) {
  // Lists the cases in which a box in the corner of k need not be concentric with it. Callers then
  // leave its radius as it is, and the lint is silent or looks only at the scrolled case.
  const auto [vertical, sideways] = scroll_axes_between_in(w, i, k);
  if (vertical || sideways) return true;
  if (!pictures.empty())
    for (int32_t a = k; a >= 0; a = parent_of(w, a))
      if (pictures.count(a) != 0) return true;
  const auto& r = rec(w, i);
  // A box thinner than 6 shows too little of a corner to compare.
  if (half_side(r) * 2 < 6) return true;
  // Looks for what is really painted behind the box: the first record from the source upwards with
  // a ground or glass. If there is none, the source itself is used.
  int32_t b = source;
  for (int32_t s = source; s >= 0; s = parent_of(w, s)) {
    const auto& S = rec(w, s);
    if (has_ground(S.drawn.ground) || decorated(S)) {
      b = s;
      break;
    }
  }
  const auto& B = rec(w, b);
  // With the same colour as what lies behind it and no edge, the box has no visible outline, so
  // its corner cannot clash. Glass behind makes it visible again.
  if (r.drawn.ground == B.drawn.ground && r.drawn.edge_width <= 0 && !decorated(B)) return true;
  // Boxes laid over or shifted from their place belong to their parent rather than to the
  // container. With radius 12, such a box in a parent under 24 by 24 is exempt.
  for (int32_t t = i; t >= 0 && t != k; t = parent_of(w, t)) {
    const auto& T = rec(w, t);
    if (!out_of_flow(T) && !offset_set(T)) continue;
    const int32_t p = parent_of(w, t);
    if (p < 0 || p == k) continue;
    const auto& P = rec(w, p);
    if (P.laid_width < 2 * radius && P.laid_height < 2 * radius) return true;
    // The box itself may also be the small one, like a badge that stands out past its parent's
    // edge.
    if (t == i && 2 * radius > r.laid_width && 2 * radius > r.laid_height && sticks_out_of(r, P))
      return true;
  }
  return false;
}
}  // namespace

bool exempt_from_following(const WindowTree& w, int32_t i, int32_t k, double radius, int32_t source,
                           const std::set<int32_t>& pictures) {
  return exempt_from_following_in(w, i, k, radius, source, pictures);
}

std::set<int32_t> picture_records(const WindowTree& w) { return w.lint_pictures; }

double shared_zoom(const WindowTree& w, int32_t i, const CornerContainer& c) {
  // The zoom by which drawn sizes are divided to get the said ones, before they are compared with
  // the ladder and the ranges. It is used only if the box and the source share it; otherwise, and
  // for the window, drawn values are compared directly.
  if (c.window) return 1;
  const double z = scale_of(w, i);
  return std::fabs(scale_of(w, c.source) - z) <= 1e-9 ? z : 1;
}

double round_tenth(double x) {
  const double y = x * 10;
  // Values that round to zero from below keep their sign. Otherwise halves go up: 2.25 becomes
  // 2.3.
  if (y >= -0.5 && y < 0) return -0.0;
  return std::floor(y + 0.5) / 10;
}

void copy_corner_rules(WindowTree& w, const std::vector<double>& ladder,
                       const std::optional<std::array<double, 4>>& ranges) {
  w.corner_ladder = ladder;
  w.corner_ranges = ranges;
}

// ---- the pass after each layout ----

void sort_radius_modes(WindowTree& w) {
  // Sorts the records by the mode they already have. Mode 2 goes into two lists: it is worked out
  // like mode 1, and corner_inner_or marks that its own radii are kept as a fallback.
  w.corner_inner.clear();
  w.corner_inner_or.clear();
  w.corner_around.clear();
  for (int32_t i = 0; i < w.node_count; ++i) {
    const int32_t mode = rec(w, i).radius_mode;
    if (mode == 1 || mode == 2) w.corner_inner.push_back(i);
    if (mode == 2) w.corner_inner_or.push_back(i);
    if (mode == 3) w.corner_around.push_back(i);
  }
}

namespace {

// The index is the edge number used in insets, EdgeEntry and kEdgeCorners.
const std::array<const char*, 4> kEdgeNames{"left", "top", "right", "bottom"};
// The two corners of each edge.
const std::array<std::array<int32_t, 2>, 4> kEdgeCorners{{{0, 3}, {0, 1}, {1, 2}, {2, 3}}};

// Records of one radius mode, marked by index: a pass asks of every record whether it is one.
struct ModeMarks {
  // Refers to a scratch vector and does not own it, so the vector must outlive the marks and must
  // not be reused for another mode while they are read.
  std::vector<char>& marked;
  ModeMarks(std::vector<char>& into, const std::vector<int32_t>& records, int32_t count)
      : marked(into) {
    // assign resets the old marks and keeps the memory. A negative count gives an empty list, and
    // indices outside the count are ignored.
    marked.assign(static_cast<size_t>(std::max(0, count)), 0);
    for (int32_t i : records)
      if (i >= 0 && i < count) marked[static_cast<size_t>(i)] = 1;
  }
  size_t count(int32_t i) const {
    return i >= 0 && static_cast<size_t>(i) < marked.size() && marked[static_cast<size_t>(i)];
  }
};

template <class R>
void clear_radii(R& r) {
  r.drawn.radius = 0;
  r.drawn.corners.reset();
}

template <class S>
void radius_around(S& w, const ModeMarks& inner, std::vector<int32_t>& stack) {
  for (int32_t a : win(w).corner_around) {
    // The radius of A is the corner nearest to its own corners plus the distance between them. It
    // is cleared first, so that A stays square on the paths below that end in a finding.
    auto& A = rec_mut(w, a);
    clear_radii(A);
    double best = 1e9, bh = 0, bv = 0;
    int32_t bd = -1, bc = 0;
    // Records inside it with no rounded record between, in index order.
    stack.clear();
    auto push_children = [&](int32_t p) {
      const size_t from = stack.size();
      for (int32_t c = rec(w, p).first_child; in_use(w, c); c = rec(w, c).next_sibling)
        stack.push_back(c);
      // The stack takes from the back, so the new children are turned round to come out in sibling
      // order. This matters for ties: the first record found keeps its place because the score has
      // to be strictly smaller.
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(from), stack.end());
    };
    push_children(a);
    while (!stack.empty()) {
      const int32_t d = stack.back();
      stack.pop_back();
      const auto& D = rec(w, d);
      const bool rounded = D.drawn.radius >= 0.5;
      // Records with an Inner radius are let in even while they are square. They could be the
      // nearest, and then the finding about two radii that wait for each other can be made.
      if (D.kind == 0 && !out_of_flow(D) && (rounded || inner.count(d) != 0) && D.laid_width > 0 &&
          D.laid_height > 0) {
        for (int32_t c = 0; c < 4; ++c) {
          const auto [h, v] = corner_offsets(A, D, c);
          if (!(h >= -0.5 && v >= -0.5)) continue;
          // The larger of the two distances is the score, so a corner close to one edge but far
          // from the other does not win: 4 and 10 score 10 and lose to 6 and 6.
          const double score = std::max(h, v);
          if (score < best) {
            best = score;
            bd = d;
            bc = c;
            bh = h;
            bv = v;
          }
        }
      }
      // Below a rounded record nothing is searched: its own corner is the one that A has to go
      // round.
      if (!rounded) push_children(d);
    }
    if (bd < 0) {
      add_finding(w, [&] {
        return describe_box(win(w), a) + ": radius=Around, nothing with a corner in its corners";
      });
      continue;
    }
    // An Inner record takes its radius from its container and A would take its radius from the
    // record, so neither could be worked out first. A keeps radius 0.
    if (inner.count(bd) != 0) {
      add_finding(w, [&] {
        return describe_box(win(w), a) + ": radius=Around round " + describe_box(win(w), bd) +
               " in its " + kCornerNames[bc] +
               ", whose corner is Inner: each worked out from the other";
      });
      continue;
    }
    if (std::fabs(bh - bv) <= 0.5) {
      const auto& D = rec(w, bd);
      const double e = drawn_corner(D, bc);
      // Concentric corners differ by their distance: a corner of 8 that stands 6 in gives 14.
      double radius = e + bh;
      // Round a fully round box A becomes fully round at most. A box 32 high has corner 16, and at
      // 4 inside an A 40 high it gives 20, which is just half of A.
      if (e >= half_side(D) - 0.5) radius = std::min(radius, half_side(A));
      A.drawn.radius = radius;
      A.radius_worked_out = true;
      continue;
    }
    add_finding(w, [&] {
      return describe_box(win(w), a) + ": radius=Around round " + describe_box(win(w), bd) +
             " in its " + kCornerNames[bc] + ", at different distances from its edges: " + n(bh) +
             " and " + n(bv);
    });
  }
}

struct EdgeEntry {
  int32_t edge{0};
  double distance{0};
};
// At most the four edges, in order.
struct EdgeList {
  std::array<EdgeEntry, 4> at{};
  size_t size{0};
  // There is no bounds check. The callers go through the edges 0 to 3 once, so no more than four
  // entries are pushed.
  void push_back(const EdgeEntry& e) { at[size++] = e; }
  bool empty() const { return size == 0; }
  // Needs a list that is not empty; radius_inner tests kept.empty() before it asks.
  const EdgeEntry& front() const { return at[0]; }
  const EdgeEntry* begin() const { return at.data(); }
  const EdgeEntry* end() const { return at.data() + size; }
};

template <class S>
void badge_centres(const S& w, std::vector<std::pair<double, double>>& out) {
  // Collects the centres of small shifted boxes, at most 32 each way, that stick out of their
  // parent. The list is made once per pass, since radius_inner needs it for each record it works
  // out.
  out.clear();
  for (int32_t i = 0; i < count_of(w); ++i) {
    const auto& r = rec(w, i);
    if (r.kind != 0 || !offset_set(r)) continue;
    const int32_t p = parent_of(w, i);
    if (p < 0 || r.laid_width > 32 || r.laid_height > 32 || !sticks_out_of(r, rec(w, p))) continue;
    out.emplace_back(r.x + r.laid_width * 0.5, r.y + r.laid_height * 0.5);
  }
}

template <class R>
EdgeList drop_badged_edges(const R& i, const EdgeList& near,
                           const std::vector<std::pair<double, double>>& centres, double reach) {
  // Takes out of `near` the edges that meet only in corners covered by a badge. There the distance
  // of the box serves the badge and says nothing about the container's corner.
  std::array<bool, 4> badged{false, false, false, false};
  bool any = false;
  for (const auto& [x, y] : centres) {
    // The centre has to lie within the box i itself, so badges of other boxes have no effect.
    if (x < i.x || x > i.x + i.laid_width || y < i.y || y > i.y + i.laid_height) continue;
    for (int32_t c = 0; c < 4; ++c) {
      const double h = left_side(c) ? x - i.x : i.x + i.laid_width - x;
      const double v = top_side(c) ? y - i.y : i.y + i.laid_height - y;
      if (h < reach && v < reach) badged[static_cast<size_t>(c)] = any = true;
    }
  }
  if (!any) return near;
  auto listed = [&](int32_t edge) {
    return std::any_of(near.begin(), near.end(),
                       [edge](const EdgeEntry& e) { return e.edge == edge; });
  };
  std::array<bool, 4> badged_edge{}, free_edge{};
  for (int32_t c = 0; c < 4; ++c) {
    const int32_t across = left_side(c) ? 0 : 2, down = top_side(c) ? 1 : 3;
    // A corner has a say only if both of its edges are near; otherwise it does not lie in a corner
    // of the container.
    if (!listed(across) || !listed(down)) continue;
    auto& set = badged[static_cast<size_t>(c)] ? badged_edge : free_edge;
    set[static_cast<size_t>(across)] = set[static_cast<size_t>(down)] = true;
  }
  EdgeList out;
  // An edge stays as soon as one corner without a badge speaks for it. With left and top near and
  // a badge at the top left, both go. With four near edges and a badge at the top right, all four
  // stay, because the other corners keep them.
  for (const EdgeEntry& e : near)
    if (!badged_edge[static_cast<size_t>(e.edge)] || free_edge[static_cast<size_t>(e.edge)])
      out.push_back(e);
  return out;
}

template <class S, class L>
void radius_inner(S& w, int32_t i, const L& linked, const ModeMarks& inner_or,
                  const std::vector<std::pair<double, double>>& badges) {
  auto& r = rec_mut(w, i);
  const WindowTree& tw = win(w);
  std::optional<std::array<double, 4>> fallback;
  // The said radii have to be taken before clear_radii wipes them. Only a mode 2 record has this
  // fallback; without it, write_fallback does nothing and the record stays square.
  if (inner_or.count(i) != 0) fallback = record_corner_radii(r);
  clear_radii(r);
  r.radius_worked_out = true;
  auto write_fallback = [&] {
    if (fallback) set_record_corners(r, *fallback);
  };
  const std::optional<CornerContainer> k = corner_container_in(w, i, linked);
  if (!k) {
    if (fallback)
      write_fallback();
    else
      add_finding(w,
                  [&] { return describe_box(tw, i) + ": radius=Inner, in no rounded container"; });
    return;
  }
  const int32_t f = k->container;
  const double g = container_radius_in(w, *k);
  const std::array<double, 4> d = insets(r, rec(w, f));
  // Edges in a direction that scrolls are left out below, because their distance changes with the
  // scroll offset.
  const auto [vert, side] = scroll_axes_between_in(w, i, f);
  EdgeList near;
  for (int32_t e = 0; e < 4; ++e) {
    // The common radius g decides which edges are near. The single corners of the container come
    // in later, through rc.
    if (!near_range(d[static_cast<size_t>(e)], g)) continue;
    if (vert && (e == 1 || e == 3)) continue;
    if (side && (e == 0 || e == 2)) continue;
    near.push_back({e, d[static_cast<size_t>(e)]});
  }
  near = drop_badged_edges(r, near, badges, g);
  auto hv = [&](int32_t c) {
    return std::make_pair(d[left_side(c) ? 0u : 2u], d[top_side(c) ? 1u : 3u]);
  };
  // A corner is odd when both of its edges are near at different distances and a clip cuts the
  // corner away. As it is not seen, its uneven distances should not stop the other corners from
  // being worked out.
  std::array<bool, 4> odd{}, freed{};
  for (int32_t c = 0; c < 4; ++c) {
    const double rc = container_corner_in(w, *k, c);
    const auto [h, v] = hv(c);
    odd[static_cast<size_t>(c)] = near_range(h, rc) && near_range(v, rc) &&
                                  std::fabs(h - v) > 0.5 && corner_cut_by_clip_in(w, i, f, c);
  }
  double m = 1e30;
  for (const EdgeEntry& e : near) m = std::min(m, e.distance);
  EdgeList kept;
  for (const EdgeEntry& e : near) {
    const auto& cs = kEdgeCorners[static_cast<size_t>(e.edge)];
    // An edge is given up if it ends in an odd corner, no other corner of it lies near both of its
    // edges, and it is further off than the nearest edge. With top 4, left 10 and the top left cut
    // away, left goes, the distance is 4 and that corner is marked as freed.
    bool explained = odd[static_cast<size_t>(cs[0])] || odd[static_cast<size_t>(cs[1])];
    for (int32_t c : cs) {
      if (odd[static_cast<size_t>(c)]) continue;
      const double rc = container_corner_in(w, *k, c);
      const auto [h, v] = hv(c);
      if (near_range(h, rc) && near_range(v, rc)) explained = false;
    }
    if (explained && e.distance > m + 0.5) {
      for (int32_t c : cs)
        if (odd[static_cast<size_t>(c)]) freed[static_cast<size_t>(c)] = true;
      continue;
    }
    kept.push_back(e);
  }
  // The nearest edge cannot be given up above, as its distance does not exceed m by more than half
  // a pixel. So kept is empty only if near was.
  if (kept.empty()) {
    if (fallback)
      write_fallback();
    else
      add_finding(w, [&] {
        return describe_box(tw, i) + ": radius=Inner, near none of the edges of " +
               describe_box(tw, f) + " (corner " + n(g) + ")";
      });
    return;
  }
  // One distance has to hold for the whole box: the first kept edge sets it and the others may
  // differ by half a pixel.
  const double a = kept.front().distance;
  if (std::any_of(kept.begin(), kept.end(),
                  [a](const EdgeEntry& e) { return std::fabs(e.distance - a) > 0.5; })) {
    add_finding(w, [&] {
      std::string list;
      for (const EdgeEntry& e : kept) {
        if (!list.empty()) list += ", ";
        list += std::string(kEdgeNames[static_cast<size_t>(e.edge)]) + " " + n(e.distance);
      }
      return describe_box(tw, i) + ": radius=Inner, at different distances " +
             "from the edges of " + describe_box(tw, f) + " (corner " + n(g) + "): " + list;
    });
    // With a fallback the said radii come back, although the finding was made; without one the
    // radius stays 0.
    write_fallback();
    return;
  }
  const double s = half_side(r);
  std::array<double, 4> next{};
  bool every = true;
  for (int32_t c = 0; c < 4; ++c) {
    const size_t ci = static_cast<size_t>(c);
    const double rc = container_corner_in(w, *k, c);
    // The concentric radius, not below 0: a container corner of 16 at distance 6 gives 10, at
    // distance 20 it gives 0.
    const double want = std::max(rc - a, 0.0);
    const auto [h, v] = hv(c);
    // Tells whether the box really lies in this corner of the container. A scrolling direction is
    // taken as near, since its distance was left out, and a freed corner does not count.
    const bool in = (side || near_range(h, rc)) && (vert || near_range(v, rc)) && !freed[ci];
    every = every && in;
    // Without a fallback all four corners take the concentric radius here, also those outside the
    // container's corners; whether that may stand is decided after the loop.
    if (!fallback) {
      next[ci] = want;
      continue;
    }
    const double fc = (*fallback)[ci];
    // The said radius stays where the box is not in the corner, and where both values are at least
    // half the shorter side and so draw the same round shape.
    if (!in || (s <= fc && s <= want)) {
      next[ci] = fc;
    } else if (s <= fc) {
      // The said radius would draw fully round. It gives way to the concentric one only if both
      // that radius and the distance a round box would keep are within the theme's ranges.
      const bool fits = inset_in_range(tw, std::min(rc, container_half_side_in(w, *k)) - s) &&
                        radius_in_range(tw, want);
      next[ci] = fits ? want : fc;
    } else {
      // A radius that is not round by itself must not become round by following. With s = 20, a
      // said 8 and a wanted 10, the 10 is taken if the ranges allow it.
      const bool takes = (fc >= s - 0.5 || want < s - 0.5) && radius_in_range(tw, want);
      next[ci] = takes ? want : fc;
    }
  }
  // Different corners are written only if the box lies in all four of the container's corners;
  // otherwise they have to be alike.
  if (every || corners_alike(next)) {
    set_record_corners(r, next);
    return;
  }
  if (fallback) {
    write_fallback();
    return;
  }
  add_finding(w, [&] {
    std::string list;
    for (double v : next) {
      if (!list.empty()) list += ", ";
      list += n(round_tenth(v));
    }
    return describe_box(tw, i) + ": radius=Inner, its corners would not be " + "alike (" + list +
           ") where it lies in only some of the corners of " + describe_box(tw, f) +
           ": say each (Corners, LinkedEach) if that is " + "the design";
  });
  // The finding is made, yet the record still needs a radius. The least of the four is used, so
  // that no corner is rounder than it should be.
  const double least = *std::min_element(next.begin(), next.end());
  set_record_corners(r, {least, least, least, least});
}

// Lists kept between passes, so that a pass allocates nothing.
struct PassScratch {
  std::vector<char> inner, inner_or, around;
  std::vector<std::pair<double, double>> badges;
  std::vector<int32_t> stack;
};

// Records from `limit` on are not worked out: they are the view tree's, laid in for the pass to
// see past, and what would be written to them goes with the walk.
template <class S, class L, class Pics>
void derive_corners(S& w, const L& linked, const Pics& pictures, int32_t limit,
                    PassScratch& scratch) {
  // Works out the Inner records and lets plain rounded boxes follow their container. It goes by
  // rising index and writes at once, so a later record sees the radii already written for earlier
  // ones.
  const WindowTree& tw = win(w);
  const ModeMarks inner(scratch.inner, tw.corner_inner, count_of(w));
  const ModeMarks inner_or(scratch.inner_or, tw.corner_inner_or, count_of(w));
  const ModeMarks around(scratch.around, tw.corner_around, count_of(w));
  badge_centres(w, scratch.badges);
  // The marks above cover the whole count, since containers may lie past the limit; only the
  // writing stops at it.
  for (int32_t i = 0; i < std::min(limit, count_of(w)); ++i) {
    if (inner.count(i) != 0) {
      radius_inner(w, i, linked, inner_or, scratch.badges);
      continue;
    }
    auto& r = rec_mut(w, i);
    // A box said to be square stays square, and Around and linked corners have their own rule.
    // Out-of-flow records are laid over their parent and do not follow it.
    if (r.kind != 0 || out_of_flow(r) || r.drawn.radius < 0.5 || !(r.laid_width > 0) ||
        !(r.laid_height > 0) || around.count(i) != 0 || r.linked_corners)
      continue;
    const std::optional<CornerContainer> k = corner_container_in(w, i, linked);
    if (!k || exempt_from_following_in(w, i, k->container, container_radius_in(w, *k), k->source,
                                       pictures))
      continue;
    const double s = half_side(r);
    std::array<double, 4> radii = record_corner_radii(r);
    int32_t changed = 0;
    for (int32_t c = 0; c < 4; ++c) {
      double& own = radii[static_cast<size_t>(c)];
      // A fully round corner is skipped before its inset is looked for, which saves the climb and
      // the sampling.
      if (!(own < s - 0.5)) continue;
      const double rc = container_corner_in(w, *k, c);
      const std::optional<double> d = corner_inset_in(w, i, k->container, c, rc);
      if (!d) continue;
      if (std::optional<double> v = follow_radius(tw, own, s, rc, *d)) {
        own = *v;
        ++changed;
      }
    }
    // Either four corners changed or the result is alike; otherwise nothing is written. With a
    // said 12 and only the top two becoming 10, the four would be 10, 10, 12, 12, and the box
    // keeps its 12.
    if (changed > 0 && (changed == 4 || corners_alike(radii))) {
      set_record_corners(r, radii);
      r.radius_worked_out = true;
    }
  }
}

void corner_check(WindowTree& w, int32_t limit) {
  // The lists are shared by the windows and refilled in each pass, so the pass must not be entered
  // again while it runs.
  static PassScratch scratch;
  const ModeMarks inner(scratch.inner, w.corner_inner, w.node_count);
  // The order matters: Around radii are written first, because the linked surfaces and the
  // containers are chosen by the radii on the records.
  radius_around(w, inner, scratch.stack);
  const LinkedSurfaces linked = linked_surfaces(w);
  const std::set<int32_t> pictures = picture_records(w);
  derive_corners(w, linked, pictures, limit, scratch);
}

// The same over the store, from its records as they stand: `limit` is where the view tree's
// begin.
void corner_check(CornerStore& s, int32_t limit) {
  static PassScratch scratch;
  const ModeMarks inner(scratch.inner, s.window->corner_inner, s.count);
  radius_around(s, inner, scratch.stack);
  // Reset to the full count, the view's records included, because put_linked writes without a
  // bounds check.
  s.linked.assign(static_cast<size_t>(s.count), -1);
  s.linked_count = 0;
  LinkedMarks linked{&s};
  fill_linked_surfaces(s, linked);
  derive_corners(s, linked, PictureMarks{&s}, limit, scratch);
}

// The view nodes the pass needs laid in, by their place in the tree's order: those that hold an
// old view's records and every node above them (the walk adds the surfaces that coincide with
// one of them). The rest of the view tree asks for no radius, and what the pass would work out
// there goes with the walk.
const std::vector<char>& nodes_round_old_views(const WindowTree& w, const Tree& tree) {
  // Kept between frames, as the walk's own lists are.
  static std::vector<char> keep;
  const size_t n = tree.order.size();
  keep.assign(n, 0);
  for (const auto& [node, root] : old_view_records) {
    // Old views whose node is gone or whose root is no longer in use are passed over; the others
    // give the starting points of the climb.
    if (!in_use(w, root) || !tree.is_live(node) ||
        static_cast<size_t>(node.slot) >= tree.position.size())
      continue;
    int32_t pos = tree.position[static_cast<size_t>(node.slot)];
    // The position table can name a place that now belongs to another node, so the order has to
    // confirm the slot before the climb begins.
    if (pos < 0 || static_cast<size_t>(pos) >= n ||
        tree.order[static_cast<size_t>(pos)] != node.slot)
      continue;
    // The climb stops at the first node that is already kept, because its ancestors were marked
    // with it. Many old views under one branch therefore cost little more than one.
    for (; pos >= 0 && !keep[static_cast<size_t>(pos)];
         pos = tree.parent_position[static_cast<size_t>(pos)])
      keep[static_cast<size_t>(pos)] = 1;
  }
  // The list is static: the reference holds until the next call, which overwrites it.
  return keep;
}

}  // namespace

void corner_pass_check(WindowTree& w) { corner_check(w, w.node_count); }

// The window's width record pick lives here: the theme holds one corner rule for every width,
// so there is no second, narrower record to choose, and its four values (least and greatest
// radius, least and greatest inset) are copied into the window each pass.
void refresh_corner_rules(WindowTree& w) {
  const Theme theme = untracked([] { return current_theme(); });
  std::optional<std::array<double, 4>> ranges;
  if (const std::optional<CornerRule>& g = theme.corner_rule)
    ranges = std::array<double, 4>{g->least_radius, g->greatest_radius, g->least_inset,
                                   g->greatest_inset};
  copy_corner_rules(w, theme.corner_ladder, ranges);
  // Without the signal the window keeps the corner radius it has.
  if (window_corner_radius_signal) w.corner_radius = window_corner_radius_signal->peek();
}

void corner_pass_after_layout(WindowTree& w) {
  // The rules come first, because the pass reads the window's ranges and corner radius.
  refresh_corner_rules(w);
  lint_settled([&] { corner_pass(w, current_view_tree.get()); });
}

namespace {

// Per window (by its serial): the records the last pass marked with a radius mode, a state
// look or a lit state, so that the next pass clears them without reading every record.
struct MarkedRecords {
  uint64_t serial{0};
  std::vector<int32_t> records;
};
std::vector<int32_t>& marked_records(const WindowTree& w) {
  static std::vector<MarkedRecords> all;
  // Found by the window's serial. At most eight windows are remembered; a ninth pushes out the one
  // that was added first. The reference holds until the next call, which may move the entries.
  for (MarkedRecords& m : all)
    if (m.serial == w.serial) return m.records;
  if (all.size() >= 8) all.erase(all.begin());
  all.push_back(MarkedRecords{w.serial, {}});
  return all.back().records;
}

// The window host resolves each own record's radius token and state look into the record's
// look, which lies in one array by slot; a record is read only when its look marks it or the
// last pass did. Under the test host a record under the hand or pressed is lit.
void take_record_looks(WindowTree& w) {
  std::vector<int32_t>& marked = marked_records(w);
  // The marks of the last pass are cleared before the new ones are set, so that a record that lost
  // its look does not keep it. Indices past the current count are skipped, since the window may
  // have shrunk.
  for (int32_t i : marked)
    if (in_use(w, i)) {
      UiNode& r = rec_mut(w, i);
      // Only the mode of a record with a resolved look is cleared. The others carry their own
      // mode, which is read again below and would otherwise be lost after one pass.
      if (static_cast<size_t>(i) < record_looks.size()) r.radius_mode = 0;
      r.state_look = r.lit = false;
    }
  marked.clear();
  w.corner_inner.clear();
  w.corner_inner_or.clear();
  w.corner_around.clear();
  const size_t looks = record_looks.size();
  const bool test_host = host_test_host_mode() != 0;
  for (int32_t i = 0; i < w.node_count; ++i) {
    int32_t mode = 0;
    bool state = false;
    if (static_cast<size_t>(i) < looks) {
      const RecordLook& look = record_looks[static_cast<size_t>(i)];
      mode = look.radius_kind;
      state = look.state_bg;
    } else {
      mode = rec(w, i).radius_mode;  // a record the window host did not resolve keeps its own
    }
    bool lit = false;
    if (test_host) {
      const UiNode& r = rec(w, i);
      lit = r.key_id != 0 && untracked([&] {
              return is_hovered(w, r.key_id) || (w.pressing && w.pressed_id == r.key_id);
            });
    }
    // Most of the saving is here: a record without mode, state or light is not written and not
    // remembered.
    if (mode == 0 && !state && !lit) continue;
    UiNode& r = rec_mut(w, i);
    r.radius_mode = mode;
    r.state_look = state;
    r.lit = lit;
    marked.push_back(i);
    // The three lists are filled in index order by the same rule as in sort_radius_modes, so the
    // two have to be changed together.
    if (mode == 1 || mode == 2) w.corner_inner.push_back(i);
    if (mode == 2) w.corner_inner_or.push_back(i);
    if (mode == 3) w.corner_around.push_back(i);
  }
}

}  // namespace

namespace {

// Per window (by its serial), kept between frames.
CornerStore& store_of(const WindowTree& w) {
  // The stores are held by pointer, so a reference to one stays good when the list grows. As with
  // the marked records, eight are kept and the first added goes.
  static std::vector<std::pair<uint64_t, std::unique_ptr<CornerStore>>> all;
  for (auto& [serial, store] : all)
    if (serial == w.serial) return *store;
  if (all.size() >= 8) all.erase(all.begin());
  all.emplace_back(w.serial, std::make_unique<CornerStore>());
  return *all.back().second;
}

// Copies the window's records into the store; true when they read as the last pass that worked
// them out read them (no layer that scrolls: its state lies outside the records).
bool copy_own_records(CornerStore& s, const WindowTree& w) {
  // Set again in each pass, because the store is found by serial and keeps no other hold on the
  // window.
  s.window = &w;
  const int32_t n = w.node_count;
  // The array grows and does not shrink. Only places below n are written, so view records laid in
  // from n on by an earlier pass are still there when corner_pass decides to use them again.
  if (s.recs.size() < static_cast<size_t>(n)) s.recs.resize(static_cast<size_t>(n));
  // This cuts the view's records off for now; corner_pass or lay_view_into_store puts the count
  // back up.
  s.count = n;
  s.any_picture = false;
  for (int32_t i = 0; i < n; ++i) {
    const UiNode& u = rec(w, i);
    CornerRec& r = s.recs[static_cast<size_t>(i)];
    r.parent = u.parent;
    r.first_child = u.first_child;
    r.last_child = u.last_child;
    r.next_sibling = u.next_sibling;
    r.kind = u.kind;
    r.sideways_id = u.sideways_id;
    r.radius_mode = u.radius_mode;
    r.key = u.key;
    r.x = u.x;
    r.y = u.y;
    r.laid_width = u.laid_width;
    r.laid_height = u.laid_height;
    r.offset_x = u.offset_x;
    r.offset_y = u.offset_y;
    // Worked out here once, since the store does not keep the insets it depends on.
    r.oof = out_of_flow(u);
    r.pinned = u.pinned;
    r.clips = u.clips;
    r.pressable = u.pressable;
    r.state_look = u.state_look;
    r.lit = u.lit;
    r.overflowing = u.overflowing;
    r.linked_corners = u.linked_corners.has_value();
    r.radius_worked_out = u.radius_worked_out;
    r.scroll_content = scroll_content_of(w, i);
    r.picture = w.lint_pictures.count(i) != 0;
    s.any_picture = s.any_picture || r.picture;
    r.drawn.opacity = u.drawn.opacity;
    r.drawn.radius = u.drawn.radius;
    r.drawn.corners = u.drawn.corners;
    r.drawn.ground = u.drawn.ground;
    r.drawn.edge_colour = u.drawn.edge_colour;
    r.drawn.edge_width = u.drawn.edge_width;
    r.drawn.glass.on = u.drawn.glass.has_value();
  }
  // A different number of records, or no remembered pass, is enough to say no. A NaN in a record
  // makes it unequal to itself, so such a window is worked out each time.
  bool same = s.last_valid && s.last_in.size() == static_cast<size_t>(n);
  for (int32_t i = 0; i < n && same; ++i) {
    const CornerRec& r = s.recs[static_cast<size_t>(i)];
    same = r.sideways_id == 0 && r == s.last_in[static_cast<size_t>(i)];
  }
  return same;
}

CornerStore::Window window_values(const WindowTree& w) {
  // These are the window's own values that the pass reads besides the records. A value that the
  // pass begins to read has to be added here, or an old result would be used after it changes.
  return CornerStore::Window{w.corner_radius, w.corner_radii, w.width, w.height, w.corner_ranges};
}

// Keeps what this pass read and wrote, for the next.
void remember_pass(CornerStore& s, const WindowTree& w, const std::vector<CornerRec>& read,
                   int32_t own) {
  // The input has to come from `read`, taken before the pass, because the records in the store
  // already hold the new radii by now.
  s.last_in.assign(read.begin(), read.begin() + own);
  s.last_out.resize(static_cast<size_t>(own));
  for (int32_t i = 0; i < own; ++i) {
    const CornerRec& r = s.recs[static_cast<size_t>(i)];
    CornerStore::Out& o = s.last_out[static_cast<size_t>(i)];
    o.radius = r.drawn.radius;
    o.corners = r.drawn.corners;
    o.worked = r.radius_worked_out;
  }
  s.last_window = window_values(w);
  s.last_valid = true;
}

// What the pass works out for the window's own records, written back to them.
void write_back(WindowTree& w, const CornerStore& s, int32_t own) {
  for (int32_t i = 0; i < own; ++i) {
    UiNode& u = rec_mut(w, i);
    const CornerRec& r = s.recs[static_cast<size_t>(i)];
    // These three fields are all that the pass changes in a record of the store, so nothing else
    // has to go back.
    u.drawn.radius = r.drawn.radius;
    if (u.drawn.corners != r.drawn.corners) u.drawn.corners = r.drawn.corners;
    u.radius_worked_out = r.radius_worked_out;
  }
}

}  // namespace

namespace {

// The pass's start: the findings emptied and the records' looks taken; false when there is
// nothing more to do.
bool corner_pass_begins(WindowTree& w, Tree* tree) {
  // False can also mean that the work is done: without old views or a view tree the check runs
  // right here over the window. And if no record asks for Inner or Around, nothing is worked out
  // at all, so plain boxes do not follow their container either.
  w.corner_findings.clear();
  take_record_looks(w);
  // Nothing asks for a radius of its own: the walk and the pass cost nothing.
  if (w.corner_inner.empty() && w.corner_around.empty()) return false;
  // The view tree's records never ask for a radius: they count only as what lies round the
  // window's records that an old view hangs under a node.
  if (old_view_records.empty() || tree == nullptr) {
    corner_check(w, w.node_count);
    return false;
  }
  return true;
}

void corner_check_walked(WindowTree& w, Tree* tree) {
  // Read before the walk, so that the limit stays at the end of the window's own records when the
  // view's are laid in behind them.
  const int32_t own = w.node_count;
  lint_tree_walk_kept(
      w, tree, [&] { corner_check(w, own); }, nodes_round_old_views(w, *tree));
}

}  // namespace

void corner_pass(WindowTree& w, Tree* tree) {
  // Three ways lead out from here: the last result is given back if nothing changed, the store is
  // worked out, or the full walk repeats the work when there is something to say.
  if (!corner_pass_begins(w, tree)) return;
  const int32_t own = w.node_count;
  CornerStore& s = store_of(w);
  const bool own_same = copy_own_records(s, w);
  // The key includes `own`, the place where the view's records begin. If the window gains or loses
  // a record, the view has to be laid in again, as its records would sit at the wrong indices.
  const bool view_same = s.view_valid && !s.view_rides && s.view_key == view_key_of(*tree, own) &&
                         s.hung_from == old_view_records;
  if (view_same) {
    // The view tree is as it was laid in: its records stand.
    s.count = s.view_count;
    // copy_own_records has reset the count and the picture flag to the window's own records, so
    // the view's share is added again.
    s.any_picture = s.any_picture || s.view_pictures;
  } else {
    // The remembered radii were worked out with the old view records round them, so they go when
    // the view is laid in anew.
    s.last_valid = false;
    lay_view_into_store(s, *tree, nodes_round_old_views(w, *tree), own);
  }
  // All three have to hold: the radii depend on the view's records, on the window's records and on
  // the window's own values.
  if (view_same && own_same && s.last_window == window_values(w)) {
    // Read as the last pass read them, the records get what it wrote.
    for (int32_t i = 0; i < own; ++i) {
      UiNode& u = rec_mut(w, i);
      const CornerStore::Out& o = s.last_out[static_cast<size_t>(i)];
      u.drawn.radius = o.radius;
      if (u.drawn.corners != o.corners) u.drawn.corners = o.corners;
      u.radius_worked_out = o.worked;
    }
    return;
  }
  // What this pass reads of the window's records, before the old views hang in the view.
  static std::vector<CornerRec> read;
  // Copied before the roots get their hosts as parents and before radii are written, so that the
  // next pass compares like with like.
  read.assign(s.recs.begin(), s.recs.begin() + own);
  // Hangs each old view's root under its host in the store alone, so climbs go on into the view.
  // The window's records keep their parent, and the next copy puts the store's back.
  for (const auto& [root, host] : s.hung) s.recs[static_cast<size_t>(root)].parent = host;
  s.found = false;
  corner_check(s, own);
  if (!s.found) {
    // Up to this point the window's records were not touched, so giving up on the store's result
    // leaves the walk the same input.
    write_back(w, s, own);
    remember_pass(s, w, read, own);
    return;
  }
  // With a finding nothing is remembered, so the following pass works everything out again and the
  // sentences are made anew.
  s.last_valid = false;
  // Something to say: the walk lays the view tree in as records that sentences can describe.
  corner_check_walked(w, tree);
}

void corner_pass_walked(WindowTree& w, Tree* tree) {
  if (corner_pass_begins(w, tree)) corner_check_walked(w, tree);
}

// ---- the corner lint ----

namespace {

// A radius is on the ladder if it is within half a pixel of a step.
bool ladder_has(const std::vector<double>& ladder, double x) {
  return std::any_of(ladder.begin(), ladder.end(),
                     [x](double d) { return std::fabs(d - x) <= 0.5; });
}

std::string ladder_next_text(const std::vector<double>& ladder, double x) {
  // Takes the first step that is smaller by more than half a pixel, which is the next one when the
  // ladder runs from large to small. For steps 24, 16, 8 and x = 16 it names 8, at 8 in.
  for (double d : ladder)
    if (d < x - 0.5) return "the next, " + n(d) + ", " + n(x - d) + " in";
  return "none in from it";
}

std::string zoom_note(double r, double z) {
  // Without zoom there is nothing to add. Otherwise the said radius is the drawn one divided by
  // the zoom: 24 at a zoom of 2 was said as 12.
  if (z == 1) return {};
  return ", " + n(r / z) + " as said, drawn " + n(z) + " as big";
}

std::string ladder_text(const std::vector<double>& ladder) {
  std::string out = "[";
  for (size_t i = 0; i < ladder.size(); ++i) out += (i ? ", " : "") + n(ladder[i]);
  return out + "]";
}

bool followable_in_ranges(const WindowTree& w, double j, double d, bool round, double k) {
  if (!w.corner_ranges) return true;
  const auto& g = *w.corner_ranges;
  if (round) {
    // A round box keeps its radius, so only its distance can be right or wrong: the container's
    // corner less the box's own radius has to be an allowed inset.
    const double x = std::min(j, k) - d;
    return x >= g[2] - 0.5 && x <= g[3] + 0.5;
  }
  // The allowed insets turn into a span of radii, which has to meet the allowed radii. With j = 20
  // and insets 4 to 12 the span is 8 to 16; radii of 4 to 7 do not meet it, so no place would be
  // right.
  return std::max(j - g[3], 0.0) <= g[1] + 0.5 && std::max(j - g[2], 0.0) >= g[0] - 0.5;
}

bool corner_follows_own(const WindowTree& w, int32_t k, int32_t q, double x,
                        const LinkedSurfaces& linked) {
  // Tells whether corner q of k, with radius x, is itself concentric with what k lies in. If so,
  // k's corner is not free to change for the sake of something inside it.
  if (fills_window(w, k)) return true;
  const std::optional<CornerContainer> c2 = corner_container(w, k, linked);
  if (!c2) return false;
  const double y = container_corner(w, *c2, q);
  if (std::optional<double> d = corner_inset(w, k, c2->container, q, y))
    return std::fabs(x - std::max(y - *d, 0.0)) <= 0.5;
  if (!c2->window) return false;
  const UiNode& outer = rec(w, c2->container);
  const auto [h, v] = corner_offsets(outer, rec(w, k), q);
  const std::array<double, 4> s = insets(rec(w, k), outer);
  // The second chance is for a box that runs out past the window's side with equal gaps above and
  // below: its distance across means nothing, so the vertical one alone is used.
  return h < -0.5 && std::fabs(s[1] - s[3]) <= 0.5 && v >= -0.5 && y > v &&
         std::fabs(x - std::max(y - v, 0.0)) <= 0.5;
}

bool container_follows(const WindowTree& w, const CornerContainer& c, int32_t q,
                       const LinkedSurfaces& linked) {
  const int32_t k = c.container;
  if (corner_follows_own(w, k, q, container_corner(w, c, q), linked)) return true;
  std::array<double, 4> all{};
  for (int32_t j = 0; j < 4; ++j) all[static_cast<size_t>(j)] = container_corner(w, c, j);
  // If one corner follows and the four are alike, the others owe their radius to the same rule and
  // count as following too.
  if (!corners_alike(all)) return false;
  for (int32_t j = 0; j < 4; ++j)
    if (j != q && corner_follows_own(w, k, j, all[static_cast<size_t>(j)], linked)) return true;
  return false;
}

using Followers = std::map<int32_t, std::vector<std::pair<int32_t, double>>>;

Followers round_followers(const WindowTree& w, const LinkedSurfaces& linked,
                          const std::set<int32_t>& pictures) {
  // Collects, by container, the corner and radius of the fully round boxes in its corners.
  // lint_corners asks it before it tells a container to be squarer than such a box allows.
  Followers out;
  const double i_hi = w.corner_ranges ? (*w.corner_ranges)[3] : 1e30;
  for (int32_t r = 0; r < w.node_count; ++r) {
    const UiNode& R = rec(w, r);
    if (!(draws_own(R) || shows_corners(R)) || out_of_flow(R)) continue;
    const std::optional<CornerContainer> cr = corner_container(w, r, linked);
    if (!cr || cr->window) continue;
    const int32_t kr = cr->container;
    if (exempt_from_following(w, r, kr, container_radius(w, *cr), cr->source, pictures)) continue;
    const UiNode& K = rec(w, kr);
    const std::array<double, 4> s = insets(R, K);
    const double e = half_side(R);
    for (int32_t j = 0; j < 4; ++j) {
      const double C = container_corner(w, *cr, j);
      // A box centred along one side, without filling it, only happens to be near the corner and
      // does not follow it, unless the container is itself fully round there.
      if (!spans_corners(s[0], s[1], s[2], s[3], C, R.laid_width, R.laid_height) &&
          ((std::fabs(s[1] - s[3]) <= 0.5 && C < K.laid_height * 0.5 - 0.5) ||
           (std::fabs(s[0] - s[2]) <= 0.5 && C < K.laid_width * 0.5 - 0.5)))
        continue;
      // A box much smaller than the corner does not fill it: 10 by 10 against a corner of 16 gives
      // 15, under 16.5, and is left out.
      if (1.5 * std::max(R.laid_width, R.laid_height) < C + 0.5) continue;
      const auto [h, v] = corner_offsets(K, R, j);
      if (drawn_corner(R, j) >= e - 0.5 && h >= -0.5 && v >= -0.5 &&
          ((C > h && C > v) || (std::fabs(h - v) <= 0.5 && h <= i_hi + 0.5)) &&
          on_corner_side(j, s[0], s[1], s[2], s[3]))
        out[kr].emplace_back(j, e);
    }
  }
  return out;
}

bool too_square_for_follower(const WindowTree& w, const Followers& f, int32_t a, int32_t q,
                             double x) {
  auto at = f.find(a);
  if (at == f.end()) return false;
  // x is the radius that a would have, cut to what a can show. If a would get 12, the round box
  // inside has 10 and the least inset is 4, the 2 between them are too little.
  const double own = std::min(x, half_side(rec(w, a)));
  for (const auto& [corner, e] : at->second)
    if (corner == q && below_allowance(w, own, e)) return true;
  return false;
}

std::pair<bool, bool> scroll_ends_shown(const WindowTree& w, int32_t a, int32_t k) {
  // s ends up as the outermost scroller between a and k, because the climb goes on and overwrites
  // it. Without a scroller both ends count as shown.
  int32_t s = -1;
  int32_t child = a;
  for (int32_t p = parent_of(w, a); p >= 0 && p != k; child = p, p = parent_of(w, p)) {
    const UiNode& P = rec(w, p);
    const SidewaysBox* e = layer_clip(P) ? layer_entry(w, P) : nullptr;
    if (P.kind == 2 || (P.overflowing && w.lint_scroll_content.count(child) != 0) ||
        (e != nullptr && e->axis != 0))
      s = p;
  }
  if (s < 0) return {true, true};
  const UiNode& S = rec(w, s);
  // The content's ends: what lies inside the scroller, depth first through its records.
  double top = 1e30, bottom = -1e30;
  std::vector<int32_t> stack;
  for (int32_t c = S.first_child; in_use(w, c); c = rec(w, c).next_sibling) stack.push_back(c);
  while (!stack.empty()) {
    const int32_t i = stack.back();
    stack.pop_back();
    const UiNode& r = rec(w, i);
    if (r.laid_height > 0) {
      top = std::min(top, r.y);
      bottom = std::max(bottom, r.y + r.laid_height);
    }
    for (int32_t c = r.first_child; in_use(w, c); c = rec(w, c).next_sibling) stack.push_back(c);
  }
  // The top is shown if the content does not begin above the scroller's top edge, the bottom if it
  // does not run past the bottom edge.
  bool top_shown = S.y - 0.5 <= top;
  bool bottom_can = true;
  // A list shows only some of its rows: its ends show only with its first and last rows.
  if (S.kind == 2)
    if (const ListState* list = list_of_record(const_cast<WindowTree&>(w), s)) {
      // Records exist only for rows in view, so their extent says nothing about the rest of the
      // list. The row numbers have to confirm that the first or last row is there.
      bottom_can = list->last_visible >= list->row_count - 1;
      top_shown = top_shown && list->first_visible <= 0;
    }
  const bool bottom_shown = bottom_can && S.y + S.laid_height + 0.5 >= bottom;
  return {top_shown, bottom_shown};
}

bool corner_cut_between(const WindowTree& w, int32_t a, int32_t k, int32_t q) {
  // Like corner_hidden_in, but between a and k only, and with scrollers and overflowing records
  // counted among the boxes that cut.
  const UiNode& r = rec(w, a);
  const double px = left_side(q) ? r.x : r.x + r.laid_width;
  const double py = top_side(q) ? r.y : r.y + r.laid_height;
  for (int32_t p = parent_of(w, a); p >= 0 && p != k; p = parent_of(w, p)) {
    const UiNode& P = rec(w, p);
    if (!(P.kind == 2 || P.overflowing || clips(P))) continue;
    if (px < P.x - 0.5 || px > P.x + P.laid_width + 0.5 || py < P.y - 0.5 ||
        py > P.y + P.laid_height + 0.5)
      return true;
  }
  return false;
}

std::optional<std::string> scroll_corner_finding(const WindowTree& w, int32_t a,
                                                 const CornerContainer& c) {
  const int32_t k = c.container;
  const UiNode& A = rec(w, a);
  const UiNode& K = rec(w, k);
  // Says at most one thing about a box that scrolls up and down inside k: the first corner that
  // does not fit. Narrow boxes, under half of k's width, and the window as container are left out.
  const auto [vertical, sideways] = scroll_axes_between(w, a, k);
  if (!vertical || sideways || A.kind != 0 || !draws_own(A) || A.laid_width < K.laid_width * 0.5 ||
      half_side(A) * 2 < 6 || c.window)
    return std::nullopt;
  const double hi = w.corner_ranges ? (*w.corner_ranges)[3] : container_radius(w, c);
  const double lo = w.corner_ranges ? (*w.corner_ranges)[0] : 0;
  const double t = half_side(A);
  const auto [top_shown, bottom_shown] = scroll_ends_shown(w, a, k);
  const std::array<double, 4> s = insets(A, K);
  for (int32_t q = 0; q < 4; ++q) {
    const double G = left_side(q) ? s[0] : s[2];
    const double V = top_side(q) ? s[1] : s[3];
    // A box flush with the side, or further in than the greatest inset, is not meant to follow the
    // corner.
    if (G < 0.5 || V < -0.5 || G > hi + 0.5 || V > hi + 0.5) continue;
    if (corner_hidden(w, a, q) || corner_cut_between(w, a, k, q)) continue;
    // A top corner is judged only with the content scrolled to its beginning, a bottom corner only
    // at its end; in between, the vertical distance is a matter of scrolling.
    if (top_side(q) ? !top_shown : !bottom_shown) continue;
    const double C = container_corner(w, c, q);
    const double D = drawn_corner(A, q);
    // The side distance G sets the wanted radius, because it stays the same while the content
    // scrolls. With C = 20, G = 8 and V = 14 the sentence asks for 8 from both edges and corner
    // 12.
    const double want = std::max(C - G, 0.0);
    if (want < lo - 0.5) continue;
    if (std::fabs(V - G) <= 0.5 &&
        (std::fabs(D - want) <= 0.5 || (D >= t - 0.5 && std::fabs(C - (G + t)) <= 0.5)))
      continue;
    return describe_box(w, a) + " (corner " + n(D) + ") in the " + kCornerNames[q] + " of " +
           describe_box(w, k) + " (corner " + n(C) + "), in what scrolls there: " + n(G) + " and " +
           n(V) + " from its edges, wants " + n(G) + " from both and corner " + n(want);
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> lint_corners(WindowTree& w) {
  // Starts with what the last pass found, so the pass has to have run on this window first.
  std::vector<std::string> out = w.corner_findings;
  const LinkedSurfaces linked = linked_surfaces(w);
  const std::set<int32_t> pictures = picture_records(w);
  const Followers followers = round_followers(w, linked, pictures);
  // A container off the ladder is named once, however many boxes lie in its corners.
  std::set<int32_t> ladder_told;
  const std::vector<double>& L = w.corner_ladder;
  const bool ranges = w.corner_ranges.has_value();
  // Without ranges these are 0, so a test against them asks for no least radius or inset. i_hi is
  // compared only where ranges is known to be true.
  const double r_lo = ranges ? (*w.corner_ranges)[0] : 0;
  const double i_lo = ranges ? (*w.corner_ranges)[2] : 0;
  const double i_hi = ranges ? (*w.corner_ranges)[3] : 0;
  CornerContext ctx;
  ctx.window_radius = w.corner_radius;
  if (ranges)
    ctx.rule = CornerRule{(*w.corner_ranges)[0], (*w.corner_ranges)[1], (*w.corner_ranges)[2],
                          (*w.corner_ranges)[3]};
  for (int32_t a = 0; a < w.node_count; ++a) {
    const UiNode& A = rec(w, a);
    if (!(draws_own(A) || shows_corners(A)) || out_of_flow(A)) continue;
    if (scrolled_away(w, a)) continue;
    const std::optional<CornerContainer> c = corner_container(w, a, linked);
    if (!c) continue;
    const int32_t f = c->container;
    const UiNode& F = rec(w, f);
    const UiNode& S = rec(w, c->source);
    const bool window = c->window;
    // A pressable that lights up square while it stands in from both sides of a rounded box needs
    // a corner of its own. One that runs to the sides is cut by the container instead.
    if (!window && wide_pressable(A) && shows_corners(A) && drawn_radius(A) < 0.5 &&
        A.x - F.x > 0.5 && (F.x + F.laid_width) - (A.x + A.laid_width) > 0.5) {
      out.push_back(describe_box(w, a) +
                    " lit square under the hand, standing in from the sides of " +
                    describe_box(w, f) + " (corner " + n(drawn_radius(F)) + "): round it");
      continue;
    }
    // Exempt boxes skip the checks below, but one that is exempt because it scrolls is still
    // compared at the ends of its content.
    if (exempt_from_following(w, a, f, container_radius(w, *c), c->source, pictures)) {
      if (std::optional<std::string> s = scroll_corner_finding(w, a, *c)) out.push_back(*s);
      continue;
    }
    // Drawn lengths are divided by g before they meet the ladder or the ranges, which hold said
    // values.
    const double g = shared_zoom(w, a, *c);
    const std::array<double, 4> in = insets(A, F);
    const double left = in[0], top = in[1], right = in[2], bottom = in[3];
    const double K = container_half_side(w, *c);
    // The distance at a container corner that is not on the ladder, if there is one. A box with
    // the same distance at another corner is then not blamed below for its own radius being off
    // the ladder.
    std::optional<double> p;
    if (!L.empty())
      for (int32_t q = 0; q < 4; ++q) {
        const double v = container_corner(w, *c, q);
        if (ladder_has(L, v / g)) continue;
        if (std::optional<double> d = corner_inset(w, a, f, q, v)) p = d;
      }
    for (int32_t q = 0; q < 4; ++q) {
      const std::string N = kCornerNames[static_cast<size_t>(q)];
      const double J = container_corner(w, *c, q);
      const double D = drawn_corner(A, q);
      const bool round = D >= half_side(A) - 0.5;
      const bool spans = spans_corners(left, top, right, bottom, J, A.laid_width, A.laid_height);
      // A round box centred along a side, smaller than the container, stands there for itself and
      // not for the corner, unless it would span both corners or the container is fully round.
      if (round && !spans &&
          ((std::fabs(top - bottom) <= 0.5 && A.laid_height < F.laid_height - 1 &&
            J < F.laid_height * 0.5 - 0.5 && A.laid_height <= A.laid_width + 0.5) ||
           (std::fabs(left - right) <= 0.5 && A.laid_width < F.laid_width - 1 &&
            J < F.laid_width * 0.5 - 0.5 && A.laid_width <= A.laid_height + 0.5)))
        continue;
      if (1.5 * std::max(A.laid_width, A.laid_height) < J + 0.5) continue;
      const auto [H, I] = corner_offsets(F, A, q);
      // For a round box the container's corner counts no further than the container can draw it.
      const double reach = round ? std::min(J, K) : J;
      bool near = false;
      // By the window's corner a box may clash with the arc even when one distance is past the
      // radius, so large round or pressable boxes are watched a least inset further out.
      if (window && (round || is_pressable(A)))
        near = !at_most_double(A, F) && J > std::min(H, I) && std::max(H, I) < J + i_lo;
      if (!(H >= -0.5 && I >= -0.5 && ((H < reach && I < reach) || near) &&
            on_corner_side(q, left, top, right, bottom)))
        continue;
      const double edge_y = top_side(q) ? F.y : F.y + F.laid_height;
      // If the container's edge lies outside the window, its corner is not on screen.
      if (edge_y > w.height + 0.5 || edge_y < -0.5) continue;
      if (corner_hidden(w, a, q) || corner_cut_by_clip(w, a, f, q)) continue;
      const std::string head = describe_box(w, a) + " (corner " + n(D) + ") in the " + N + " of " +
                               describe_box(w, f) + " (corner " + n(J) + "): ";
      if (A.linked_corners) {
        const CornerExpr& x = (*A.linked_corners)[static_cast<size_t>(q)];
        // A linked corner states which outer corner and which distance it was made for. If both
        // can be worked out, the box is checked against them and the general rules are skipped; if
        // not, it goes on like any other.
        const std::optional<double> m = corner_applied_inset(x, ctx);
        const std::optional<double> nn = corner_outer_px(x, ctx);
        if (m && nn) {
          if (std::fabs(H - *m) > 0.5 || std::fabs(I - *m) > 0.5 || std::fabs(J - *nn) > 0.5)
            out.push_back(head + "linked to follow a corner " + n(*nn) + " round from " + n(*m) +
                          " in, it stands " + n(H) + " and " + n(I) + " from its edges");
          else if (corner_resolve(x, ctx) > half_side(A) + 0.5 &&
                   std::fabs(std::min(J, K) - (std::max(H, I) + D)) > 0.5)
            out.push_back(head +
                          "linked corner is larger than its box, whose drawn shape is not "
                          "concentric");
          continue;
        }
      }
      const bool eq = std::fabs(H - I) <= 0.5;
      const double M = std::max(H, I);
      // For a round box the container's corner has to equal its radius plus the distance, as 20 =
      // 14 + 6. For the others the corner has to equal what is left, as 12 = 20 - 8.
      const bool concentric = round ? std::fabs(std::min(J, K) - (D + M)) <= 0.5
                                    : std::fabs(D - std::max(J - M, 0.0)) <= 0.5;
      if (window && (round || is_pressable(A)) && !concentric && !at_most_double(A, F)) {
        out.push_back(describe_box(w, a) + " (corner " + n(D) + ") by the " + N + " of " +
                      describe_box(w, f) + " (the window's, corner " + n(J) + "): " + n(H) +
                      " and " + n(I) +
                      " from its edges, not concentric with it; nothing stands there: past its "
                      "arc, " +
                      n(J + i_lo) + " in from the side it is near");
        continue;
      }
      // Marks a round box that runs from side to side and is too round for its container, where
      // the container's corner is free to change. The report goes on even if the ranges would
      // allow no match.
      const bool o = round && spans && !window && J < K - 0.5 &&
                     !container_follows(w, *c, q, linked) && !S.linked_corners &&
                     M + D - 0.5 > std::min(J, K) && (!ranges || M / g <= i_hi + 0.5);
      // If no allowed distance or radius could make the two concentric, there is no advice to
      // give.
      if (!concentric && !o && !followable_in_ranges(w, J / g, D / g, round, K / g)) continue;
      if (!round) {
        // The box already stands at least the least inset away and is rounder than any allowed
        // follower could be, so it is taken as a shape of its own.
        if (!concentric && std::min(H, I) / g >= i_lo - 0.5 &&
            std::max(J / g - i_lo, 0.0) < D / g - 0.5)
          continue;
        // Following would make the box too square for a round box in its own corner, so it is not
        // asked to.
        if (!concentric && too_square_for_follower(w, followers, a, q, std::max(J - M, 0.0)))
          continue;
        if (eq && concentric) {
          if (too_square_for_follower(w, followers, a, q, D)) {
            out.push_back(head +
                          "follows it, too square for the circle in its own corner to follow it "
                          "in turn; it stands alone, round enough for that");
            continue;
          }
          if (!radius_in_range(w, D / g) &&
              ((ranges && D / g < r_lo - 0.5) || !at_most_double(A, F)) &&
              followable_in_ranges(w, J / g, D / g, false, K / g)) {
            // The range check is done in said values and the result turned back into drawn ones.
            // With radii 4 to 16, insets 2 to 12, a corner of 24 and a box 3 in, the box has 21;
            // at 8 in it would have the allowed 16.
            const double b = clamp_inset(w, J / g, H / g) * g;
            out.push_back(head + n(H) +
                          " from its edges, a corner the theme's ranges do not let it have; " +
                          n(b) + " in, it would be " + n(std::max(J - b, 0.0)));
            continue;
          }
        }
      }
      if (!L.empty()) {
        // Half the gap between the first two steps: with 24 and 16 it is 4. A box nearer to the
        // edge than that does not bring up the ladder.
        const double first_step = L.size() > 1 ? (L[0] - L[1]) * 0.5 : 0;
        if (eq && concentric && M / g >= first_step && J / g > L.back() + 0.5 &&
            J < std::min(F.laid_width, F.laid_height) * 0.5 - 0.5 && !ladder_has(L, J / g) &&
            ladder_told.count(f) == 0 && !container_follows(w, *c, q, linked) &&
            !S.linked_corners) {
          ladder_told.insert(f);
          out.push_back(describe_box(w, f) + " (corner " + n(J) + zoom_note(J, g) +
                        "): something lies in its " + N +
                        ", and its corner is not one of the ladder's " + ladder_text(L));
        }
        // The container is on the ladder and the box is not, so the distance is at fault, and the
        // sentence names the distance that leads to the next step.
        if (!round && !window && ladder_has(L, J / g) && !ladder_has(L, D / g) &&
            !(p && std::fabs(*p - M) <= 0.5))
          out.push_back(describe_box(w, a) + " (corner " + n(D) + zoom_note(D, g) + ") in the " +
                        N + " of " + describe_box(w, f) + " (corner " + n(J) + "): " + n(H) +
                        " from its edges, so a corner not one of the ladder's " + ladder_text(L) +
                        " (" + ladder_next_text(L, J / g) + ")");
      }
      // From here on the corner does not fit. What passed the ladder checks above and is
      // concentric at equal distances is done.
      if (eq && concentric) continue;
      if (round && eq) {
        // A round box cannot change its radius, so the advice goes to the container: corner 10 at
        // 6 from both edges asks for 16, at most half of the container's shorter side.
        out.push_back(describe_box(w, f) + " (corner " + n(J) + "): wants corner " +
                      n(std::min(M + D, K)) + ", for " + describe_box(w, a) + " (round, corner " +
                      n(D) + ") in its " + N + ", " + n(H) + " from both edges");
        continue;
      }
      std::string tail;
      if (!round && !concentric) {
        const double want = std::max(J - M, 0.0);
        // The wanted radius is named if the theme allows it; otherwise the sentence gives the
        // nearest allowed distance and the radius that would go with it.
        if (radius_in_range(w, want)) {
          tail = ", wants corner " + n(want);
        } else {
          const double b = clamp_inset(w, J, M);
          tail =
              ", too far in to follow it; " + n(b) + " in, it would be " + n(std::max(J - b, 0.0));
        }
      }
      out.push_back(head + n(H) + " and " + n(I) + " from its edges" + tail);
    }
  }
  return out;
}

}  // namespace ulra
