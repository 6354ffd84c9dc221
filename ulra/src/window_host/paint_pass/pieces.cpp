// The pieces: moving, clipping and taking out single instances of the window's list, the lower
// layers painted under the tree, raised ranges lifted above a sheet, corner radii.
#include "window_host/paint_pass/pass_state.h"

namespace ulra {

// Changes instances already in the window's list, each a row of kInstanceSize doubles read by
// fixed index, and paints the lower layers' records. Raised content comes from the ranges and
// clips that Pass::close_raise_range collects: lift_raised_ranges measures them all, settles on
// one shift, then widens clips and moves each instance through move_instance. It has to run before
// Pass::settle_raised takes those instances out and clears the lists.
void move_instance(std::vector<double>& a, int32_t i, double dx, double dy) {
  double* p = a.data() + static_cast<size_t>(i) * kInstanceSize;
  // The origin and the four clip edges move as one, or the clip would cut the instance in another
  // place; the size at 2 and 3 stays.
  p[0] += dx;
  p[16] += dx;
  p[18] += dx;
  p[1] += dy;
  p[17] += dy;
  p[19] += dy;
  // Each of these positions counts only while the number after it is above zero; the first two are
  // vertical, the last two horizontal.
  if (p[53] > 0) p[52] += dy;
  if (p[55] > 0) p[54] += dy;
  if (p[57] > 0) p[56] += dx;
  if (p[59] > 0) p[58] += dx;
  if (inst_clip_rounded(a, i)) {
    p[40] += dx;
    p[42] += dx;
    p[41] += dy;
    p[43] += dy;
  }
  if (p[32] != 0) {
    p[33] += dx;
    p[34] += dy;
  }
}

bool inst_clip_rounded(const std::vector<double>& a, int32_t i) {
  const double* p = a.data() + static_cast<size_t>(i) * kInstanceSize;
  return p[44] > 0 || p[45] > 0 || p[46] > 0 || p[47] > 0;
}

// Compares the instance's numbers 40 to 51 exactly with twelve from the clip stack. `start` is an
// offset in doubles, not an entry index, and too few numbers left after it gives false.
bool inst_outer_clip_is_top(const std::vector<double>& a, int32_t i, size_t start) {
  const std::vector<double>& c = clip_stack().numbers;
  if (start + 12 > c.size()) return false;
  const double* p = a.data() + static_cast<size_t>(i) * kInstanceSize;
  for (size_t k = 0; k < 12; ++k)
    if (!(p[40 + k] == c[start + k])) return false;
  return true;
}

// Axes 1 clips vertically only and 2 horizontally only, by pushing the other edges far out: x 10
// and w 50 become -99990 and 200050, a right edge of 100060. Other values clip both ways.
std::array<double, 4> clip_rect_for_axes(int32_t axes, double x, double y, double w, double h) {
  if (axes == 1) return {x - 100000, y, w + 200000, h};
  if (axes == 2) return {x, y - 100000, w, h + 200000};
  return {x, y, w, h};
}

// The higher index goes first, so that taking it leaves the lower one valid. `out` keeps list
// order: 7 and 4 put 4 in out[0] and 7 in out[1]. A negative index means none, and equal indices
// are taken once.
int32_t take_deferred(WindowTree& window, int32_t a, int32_t b, std::array<TakenInstance, 2>& out) {
  TakeBookkeeping books;
  books.group_ref_positions = &rides().group_refs;
  int32_t hi = std::max(a, b), lo = std::min(a, b);
  if (hi < 0) return 0;
  const bool two = lo >= 0 && lo != hi;
  out[two ? 1 : 0] = take_instance(window.instances, hi, books);
  if (two) out[0] = take_instance(window.instances, lo, books);
  return two ? 2 : 1;
}

void paint_lower_layers(WindowTree& w, int32_t root, int32_t bound, std::set<int32_t>& painted) {
  using namespace paint_pass_parts;
  PaintPassHooks& hooks = paint_pass_hooks();
  if (!hooks.record_layer || !record_painter() || root < 0 || root >= w.node_count) return;
  int32_t last = -1;
  for (int32_t c = w.node(root).first_child; c >= 0 && c < w.node_count;
       c = w.node(c).next_sibling) {
    std::optional<int32_t> layer = hooks.record_layer(c);
    if (!layer) continue;
    // A negative layer takes the last non-negative one before it, even from a sibling that is not
    // painted here: layers 0, -1, 5, -1 under bound 3 paint the first two only.
    if (*layer >= 0) last = *layer;
    int32_t number = *layer >= 0 ? *layer : last;
    if (painted.count(c) || old_view_record_ids_has(c) || number >= bound) continue;
    note_live_paint();
    painted.insert(c);
    record_painter()(w, c, 1.0);
  }
}

void lift_raised_ranges(WindowTree& w) {
  using namespace paint_pass_parts;
  PaintPassLists& lists = paint_pass_lists();
  // Inverted extremes: if nothing is measured, top stays above bottom and no shift is made.
  double bottom = -1e30, top = 1e30;
  for (const auto& [a, b] : lists.raise_ranges)
    for (int32_t i = a; i < b; ++i) {
      const double* p = w.instances.at(i);
      if (p[5] == 2) continue;  // drop shadows reach past the content
      bottom = std::max(bottom, p[1] + p[3]);
      top = std::min(top, p[1]);
    }
  double shift = 0;
  PaintPassHooks& hooks = paint_pass_hooks();
  if (hooks.sheet && top <= bottom)
    if (std::optional<std::pair<double, double>> sheet = hooks.sheet()) {
      auto [sheet_top, sheet_height] = *sheet;
      if (sheet_top < bottom + 12) {
        double f = 1;
        if (sheet_height > 0)
          f = std::clamp((w.layout_height - sheet_top) / sheet_height, 0.0, 1.0);
        // The largest candidate is the smallest move up, and -top keeps the content from rising
        // past 0. With layout height 800, sheet height 300, sheet top 650 and content from 600 to
        // 700, f is 0.5 and the candidates are -106, -62 and -600: the shift is -62, which ends
        // the content 12 above the sheet.
        shift = std::max(
            {(w.layout_height - sheet_height - 12 - bottom) * f, sheet_top - 12 - bottom, -top});
        // Content already above 0 makes -top positive; the cap keeps it from being pushed down.
        shift = std::min(0.0, shift);
      }
    }
  for (size_t r = 0; r < lists.raise_ranges.size(); ++r) {
    const Rect4& c = r < lists.raise_clips.size() ? lists.raise_clips[r] : Rect4{0, 0, 0, 0};
    for (int32_t i = lists.raise_ranges[r].first; i < lists.raise_ranges[r].second; ++i) {
      double* p = w.instances.at(i);
      // Only edges equal to the range's own clip are widened, so a different clip set inside it
      // stands. This comes before the move, which would change the edges compared; the vertical
      // limits allow for the shift, so that they still span the layout height afterwards.
      if (p[16] == c[0]) p[16] = std::min(c[0], 0.0);
      if (p[17] == c[1]) p[17] = std::min(c[1], -shift);
      if (p[18] == c[2]) p[18] = std::max(c[2], w.layout_width);
      if (p[19] == c[3]) p[19] = std::max(c[3], w.layout_height - shift);
      if (shift != 0) move_instance(w.instances.numbers, i, 0, shift);
    }
  }
}

// Reaches only the last instance in the list, so it must be called before anything else is
// appended.
void apply_corner_radii(WindowTree& w, const std::array<double, 4>& r) {
  if (w.instances.count <= 0) return;
  set_inst_corners(w.instances, w.instances.count - 1, r[0], r[1], r[2], r[3]);
}

}  // namespace ulra
