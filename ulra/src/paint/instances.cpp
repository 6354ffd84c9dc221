/*
 * Writes drawing instances into a window's flat array and adjusts them afterwards. Single
 * instances go through push_inst, for which push_box and push_line_piece pack their arguments;
 * append_instance_block copies recorded ones in whole and renumbers their pieces and glass
 * captures. The corner, notch and fade functions patch slots in place, so they must follow the
 * push, which fills those slots with defaults. Opacity, ink, hook and snap origin come from the
 * shared paint_state, and the clip from clip_stack, which must hold an entry before a push.
 */
#include "paint/instances.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "paint/clip_stack.h"
#include "paint/frame_out.h"
#include "signals/fatal.h"

namespace ulra {

namespace {

// Round half up, with -0 kept.
double round_up_half(double v) { return v == 0 ? v : std::floor(v + 0.5); }

double byte_of(ColourWord c, int shift) { return static_cast<double>((c >> shift) & 0xFF) / 255; }

}  // namespace

// One object serves the whole process: what a painter sets here acts on later pushes until it is
// put back.
PaintState& paint_state() {
  static PaintState state;
  return state;
}

// Glass numbering and track_owner stay as they are, and setting the count to 0 does not clear its
// raised span.
void InstanceArray::reset() {
  numbers.assign(kInstanceSize, 0.0);
  count = 0;
  pieces.clear();
}

// Doubles the storage, from 60 numbers to 120 at the least. Only counted instances are carried
// over, so scratch past the count becomes zeros, and pointers taken from at() before the call no
// longer hold.
void grow_instances(InstanceArray& window) {
  size_t length = std::max<size_t>(window.numbers.size(), kInstanceSize);
  std::vector<double> grown(length * 2, 0.0);
  std::copy_n(window.numbers.begin(),
              std::min(window.numbers.size(), static_cast<size_t>(window.count) * kInstanceSize),
              grown.begin());
  window.numbers.swap(grown);
}

void push_inst(InstanceArray& window, double x, double y, double w, double h, double radius,
               double kind, double p6, double p7, ColourWord colour, double alpha, double p12,
               double p13, double p14, double p15) {
  PaintState& st = paint_state();
  const auto& clip = clip_stack().numbers;
  if (clip.size() < kClipEntry) fatal_error("push_inst: no clip pushed");
  if (static_cast<size_t>(window.count + 1) * kInstanceSize > window.numbers.size())
    grow_instances(window);
  if (st.ink_override && (kind == 1 || kind == 7 || kind == 10 || kind == 11))
    colour = *st.ink_override;
  // Only alpha and dy of the answer are used. The index is passed without being advanced;
  // ask_line_look is what advances it.
  if (st.instance_hook && !st.hook_paused) {
    LookAnswer look =
        st.instance_hook({st.hook_index, x, y, h, st.hook_band_top, st.hook_band_bottom, -1, 0});
    alpha *= look.alpha;
    y += look.dy;
    // A box keeps its border's alpha in p15, so it has to fade along with the fill; for other
    // kinds p15 is no opacity.
    if (kind == 0) p15 *= look.alpha;
  }
  double* p = window.at(window.count);
  p[0] = x;
  p[1] = y;
  p[2] = w;
  p[3] = h;
  p[4] = radius;
  p[5] = kind;
  p[6] = p6;
  p[7] = p7;
  p[8] = byte_of(colour, 24);
  p[9] = byte_of(colour, 16);
  p[10] = byte_of(colour, 8);
  p[11] = byte_of(colour, 0) * (st.paint_opacity * alpha);
  p[12] = p12;
  p[13] = p13;
  p[14] = p14;
  p[15] = kind == 0 ? p15 * st.paint_opacity : p15;
  const double* top = clip.data() + clip.size() - kClipEntry;
  std::copy_n(top, 4, p + slot::clip_a);
  std::copy_n(top + 4, 8, p + slot::clip_a_radii);
  std::copy_n(top + 12, 12, p + slot::clip_b);
  // Slots the clip copy leaves out are written too, since the storage may still hold an earlier
  // instance or scratch here.
  std::fill_n(p + 20, 4, 0.0);
  std::fill_n(p + 32, 4, 0.0);
  std::fill_n(p + 36, 4, radius);
  std::fill_n(p + 52, 8, 0.0);
  // Runs while the count still equals the new index; append_instance_block calls it after raising
  // the count.
  if (window.track_owner) window.track_owner(window.count);
  window.count += 1;
}

void push_box(InstanceArray& window, double x, double y, double w, double h, double radius,
              ColourWord fill, double border_width, ColourWord border_colour, double opacity) {
  // An opacity of 0 is invisible: a faded-out box must not flash in at full strength.
  push_inst(window, x, y, w, h, radius, 0, border_width, 0, fill, opacity,
            byte_of(border_colour, 24), byte_of(border_colour, 16), byte_of(border_colour, 8),
            byte_of(border_colour, 0) * opacity);
}

// The rectangle is padded by half_width + 1 on each side, which keeps the divisors above zero even
// for a point. The ends are stored as fractions of it: (10,20) to (30,20) with half width 2 gives
// left 7, width 26 and x fractions 3/26 and 23/26.
void push_line_piece(InstanceArray& window, double x1, double y1, double x2, double y2,
                     double half_width, ColourWord colour, double alpha) {
  double e = half_width;
  double left = std::min(x1, x2) - e - 1, top = std::min(y1, y2) - e - 1;
  double width = std::fabs(x2 - x1) + 2 * (e + 1), height = std::fabs(y2 - y1) + 2 * (e + 1);
  push_inst(window, left, top, width, height, e, 10, 0, 0, colour, alpha, (x1 - left) / width,
            (y1 - top) / height, (x2 - left) / width, (y2 - top) / height);
}

void set_box_fill(double* p, ColourWord fill) {
  p[8] = byte_of(fill, 24);
  p[9] = byte_of(fill, 16);
  p[10] = byte_of(fill, 8);
  p[11] = byte_of(fill, 0);
}

void set_box_border(double* p, ColourWord border) {
  p[12] = byte_of(border, 24);
  p[13] = byte_of(border, 16);
  p[14] = byte_of(border, 8);
  p[15] = byte_of(border, 0);
}

void set_inst_corners(InstanceArray& window, int32_t index, double top_left, double top_right,
                      double bottom_right, double bottom_left) {
  if (index < 0 || index >= window.count) fatal_error("set_inst_corners: index out of range");
  double* p = window.at(index);
  // The shared radius slot holds the largest of the four corners.
  p[4] = std::max({top_left, top_right, bottom_right, bottom_left});
  p[36] = top_left;
  p[37] = top_right;
  p[38] = bottom_right;
  p[39] = bottom_left;
}

void set_last_corners(InstanceArray& window, const Corners4& radii) {
  set_inst_corners(window, window.count - 1, radii[0], radii[1], radii[2], radii[3]);
}

void set_last_notch(InstanceArray& window, double depth, double radius, double fillet) {
  if (window.count <= 0) fatal_error("set_last_notch: no instance");
  double* p = window.last();
  p[21] = depth;
  p[22] = radius;
  p[23] = fillet;
}

void append_instance_block(InstanceArray& window, const double* numbers, size_t length,
                           const std::vector<double>& pieces) {
  int32_t n = static_cast<int32_t>(length / kInstanceSize);
  while (static_cast<size_t>(window.count + n + 1) * kInstanceSize > window.numbers.size())
    grow_instances(window);
  std::copy_n(numbers, static_cast<size_t>(n) * kInstanceSize, window.at(window.count));
  // Must be taken before the insert: with 12 numbers already there, the block's piece 0 becomes
  // piece 3.
  double d = static_cast<double>(window.pieces.size() / 4);
  window.pieces.insert(window.pieces.end(), pieces.begin(), pieces.end());
  std::unordered_map<int64_t, int32_t> captures;
  for (int32_t i = 0; i < n; ++i) {
    double* p = window.at(window.count + i);
    double kind = p[5];
    if (holds_pieces(kind)) {
      p[12] += d;
    } else if ((kind == 5 || kind == 6) && p[20] < 0) {
      // A negative slot 20 is a capture number local to the block. Equal ones share one new window
      // number: with 4 captures so far, -1, -1, -2 become -5, -5, -6.
      int64_t m = saturate_int64(-p[20]);
      auto found = captures.find(m);
      int32_t mapped;
      if (found == captures.end()) {
        window.glass.captures += 1;
        mapped = window.glass.captures;
        captures.emplace(m, mapped);
      } else {
        mapped = found->second;
      }
      p[20] = -mapped;
      if (kind == 5) {
        window.glass.group_capture = mapped;
        window.glass.run_start = -1;
        window.glass.run_length = 0;
      }
    }
  }
  int32_t first = window.count;
  window.count += n;
  if (window.track_owner)
    for (int32_t i = first; i < window.count; ++i) window.track_owner(i);
}

// Keeps, on each side, the fade that reaches further inward, replacing start and length as a pair.
// A top fade from 0 over 10 gives way to one from 5 over 8, as 13 > 10; a length of 0 means no
// fade.
void widen_fade_y(double* numbers, size_t position, double top_start, double top_length,
                  double bottom_end, double bottom_length) {
  double* p = numbers + position;
  if (top_length > 0 && (!(p[53] > 0) || top_start + top_length > p[52] + p[53])) {
    p[52] = top_start;
    p[53] = top_length;
  }
  if (bottom_length > 0 && (!(p[55] > 0) || p[54] - p[55] > bottom_end - bottom_length)) {
    p[54] = bottom_end;
    p[55] = bottom_length;
  }
}

void widen_fade_x(double* numbers, size_t position, double left_start, double left_length,
                  double right_end, double right_length) {
  // Same layout four slots on: the x fades sit right after the y fades.
  widen_fade_y(numbers, position + 4, left_start, left_length, right_end, right_length);
}

// Scales about origin, then shifts: with origin 100, factor 0.5 and shift 10, a fade at 140 of
// length 8 moves to 130 with length 4.
void scale_fade_y(double* numbers, size_t position, double origin, double factor, double shift) {
  double* p = numbers + position + slot::fade_y;
  for (int side = 0; side < 2; ++side) {
    double& where = p[2 * side];
    double& length = p[2 * side + 1];
    if (!(length > 0)) continue;
    where = (where - origin) * factor + origin + shift;
    length *= factor;
  }
}

void scale_fade_x(double* numbers, size_t position, double origin, double factor, double shift) {
  scale_fade_y(numbers, position + 4, origin, factor, shift);
}

// Each answered call uses up one hook index. Without a hook it returns nothing and the index
// stays.
std::optional<LookAnswer> ask_line_look(double x, double y, double height, int32_t line,
                                        double centre_x) {
  PaintState& st = paint_state();
  if (!st.instance_hook) return std::nullopt;
  LookAnswer answer = st.instance_hook(
      {st.hook_index, x, y, height, st.hook_band_top, st.hook_band_bottom, line, centre_x});
  st.hook_index += 1;
  return answer;
}

// The comparisons are strict, so a clip that merely touches an edge of the watch rectangle counts
// as cut off.
void count_cut_off() {
  PaintState& st = paint_state();
  if (!st.watch_set) return;
  const auto& clip = clip_stack().numbers;
  if (clip.size() < kClipEntry) return;
  const double* top = clip.data() + clip.size() - kClipEntry;
  bool inside = top[0] > st.watch_left && top[1] > st.watch_top && top[2] < st.watch_right &&
                top[3] < st.watch_bottom;
  if (!inside) st.cut_off += 1;
}

namespace {

// Rounds c on its own, then b together with the fraction y leaves after its whole device pixels g
// are taken out. With s 2, oy 0, y 10.3, b 4.2 and c 3.1, that is 6 + 8 + 21 = 35 pixels, or 17.5.
// The 1e-6 lifts sums that float error left just under a whole number.
double baseline_at(double y, double b, double c, double s, double oy) {
  double a = (y - oy) * s;
  double g = round_up_half(a);
  double f = a - g;
  return (std::floor(c * s + 0.5) + std::floor(f + b * s + 0.5 + 1e-6) + g) / s + oy;
}

double run_x_at(double x, double a, double s, int32_t mode, double e) {
  if (s <= 0) return x + a;
  double k = (x - e) * s;
  // Mode 1 rounds to quarter pixels first and then to whole ones, so fractions go up from 0.375
  // instead of 0.5: k = 2.4 gives 3 here, but 2 in other modes.
  double snapped =
      mode == 1 ? std::floor((std::floor(4 * k + 0.5 + 1e-9) + 2) / 4) : round_up_half(k);
  return round_up_half(a * s) / s + snapped / s + e;
}

}  // namespace

double snap_y(double y, double s) {
  double oy = paint_state().snap_oy;
  return round_up_half((y - oy) * s) / s + oy;
}

double snap_baseline(double y, double b, double c, double s) {
  return baseline_at(y, b, c, s, paint_state().snap_oy);
}

double snap_run_x(double x, double a, double s, int32_t mode) {
  const PaintState& st = paint_state();
  return run_x_at(x, a, s, mode, st.snap_ox - st.snap_dx);
}

// Snaps against origin 0, so the result does not depend on paint_state.
double snap_baseline_free(double y, double b, double c, double s) {
  return baseline_at(y, b, c, s, 0);
}

double snap_run_x_free(double x, double a, double s, int32_t mode) {
  return run_x_at(x, a, s, mode, 0);
}

}  // namespace ulra
