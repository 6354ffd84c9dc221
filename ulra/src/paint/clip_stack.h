#pragma once
// The clip stack: 24 numbers per entry, top entry last. Group A (12 numbers) is the clip
// itself: left, top, right, bottom, four corner radii, four smoothing values; group B is the
// enclosing rounded clip that still cuts content inside it (all zero when none).
#include <cstdint>
#include <vector>

#include "paint/corners.h"

namespace ulra {

constexpr int32_t kClipEntry = 24;
constexpr double kUnboundedClip = 1e9;

struct ClipStack {
  std::vector<double> numbers;
  std::vector<uint8_t> keeps_outer;  // one byte per entry; missing entries read 0
  std::vector<uint8_t> adds_no_cut;
};

// The stack is global to the paint pass and switched with the active window. Read for every
// node painted: a plain object (made before any code runs, its members being constant-made),
// not a function's static, so a read costs no call.
extern ClipStack clip_stack_storage;
inline ClipStack& clip_stack() { return clip_stack_storage; }

// The top entry read in place (all zeros with an empty stack); valid until the next push.
inline constexpr double kNoClipNumbers[kClipEntry] = {};
inline const double* top_clip_numbers() {
  const std::vector<double>& n = clip_stack().numbers;
  return n.size() >= kClipEntry ? n.data() + (n.size() - kClipEntry) : kNoClipNumbers;
}

struct ClipGroup {
  double left{0}, top{0}, right{0}, bottom{0};
  Corners4 radii{};
  Corners4 smoothing{};
};

struct ClipRect {
  double left{0}, top{0}, right{0}, bottom{0};
};

struct InheritedCorner {
  double radius{0};
  double smoothing{0};
};

void push_clip(double left, double top, double right, double bottom);
void push_clip_rounded(double left, double top, double right, double bottom, const Corners4& radii,
                       const Corners4& smoothing, bool keep_outer, bool adopt_enclosing);
void push_clip_box(double x, double y, double w, double h, double r_top_left, double r_top_right,
                   double r_bottom_right, double r_bottom_left);
void push_clip_circle(double cx, double cy, double r);
void push_clip_none();
void pop_clip();

ClipGroup clip_at(int32_t position);
InheritedCorner inherited_corner(int32_t position, int32_t corner, double px, double py);
bool clip_is_rounded(int32_t position);
bool clip_keeps_outer_at(int32_t position);
bool clip_adds_no_cut_at(int32_t position);
void set_keeps_outer(bool flag);
void set_adds_no_cut(bool flag);

double corner_reach_in_array(const double* numbers, int32_t position, double left, double top,
                             double right, double bottom, const Corners4& radii,
                             const Corners4& smoothing);
double corner_reach_in_clip(int32_t position, double left, double top, double right, double bottom,
                            const Corners4& radii, const Corners4& smoothing);

// Re-clips instance `index` of a number array under a new clip.
void clip_inst_to(double* numbers, int32_t index, double left, double top, double right,
                  double bottom, const ClipRect& clip, const Corners4& radii,
                  const Corners4& smoothing);

}  // namespace ulra
