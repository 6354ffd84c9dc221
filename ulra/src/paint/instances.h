#pragma once
// The paint instance array: 60 numbers per instance, in paint order, filled by every painter
// and handed whole to the host renderer. The clip of each instance is copied from the clip
// stack so any instance can be drawn, hashed or moved alone.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "paint/corners.h"

namespace ulra {

constexpr int32_t kInstanceSize = 60;
// The six four-number slot groups of an instance (of its fifteen) that carry a shape's
// pieces and that a paint pass compares when it checks whether recorded instances changed.
inline constexpr std::array<int32_t, 6> compared_slot_groups = {0, 2, 3, 4, 6, 7};
// One instance's numbers, held apart from the window's array.
using PaintInstance = std::array<double, kInstanceSize>;

enum class InstanceKind : int32_t {
  box = 0,
  glyph = 1,
  shadow = 2,
  colour_glyph = 3,
  image = 4,
  frost = 5,
  liquid = 6,
  inked_glyph = 7,
  stream = 9,
  line_piece = 10,
  shape_band = 11,
  piece_data = 12,
  group_ref = 13,
  // One place of a picture the host keeps as a group: its rectangle covers what the picture
  // draws, 12 and 13 are the picture's pieces as a shape band's, 14 the group and 15 the
  // group's instance count. The host draws the group's instances in its place.
  placed_picture = 14,
  // One picture the host keeps as a group at many places: drawn as one placed picture a place.
  // Its rectangle covers every place; 12 and 13 are one run of pieces: a head (the count of
  // the picture's pieces), the picture's pieces, then a piece a place (x and y from the
  // rectangle's corner, width, height); 14 and 15 the group and its instance count. Compared
  // and moved as one instance.
  placed_list = 15,
};

// Kinds whose numbers 12 and 13 are a run of the window's pieces (first, count).
inline bool holds_pieces(double kind) { return kind == 11 || kind == 14 || kind == 15; }

// Slot numbers shared by every kind; kind parameters are named where their kind is written.
namespace slot {
constexpr int32_t x = 0, y = 1, w = 2, h = 3, radius = 4, kind = 5, p6 = 6, p7 = 7;
constexpr int32_t red = 8, green = 9, blue = 10, alpha = 11;
constexpr int32_t p12 = 12, p13 = 13, p14 = 14, p15 = 15;
constexpr int32_t clip_a = 16;         // left, top, right, bottom
constexpr int32_t texture = 20;        // capture or texture reference
constexpr int32_t extra = 21;          // 21-23: notch, image framing or glass data
constexpr int32_t clip_a_radii = 24;   // top left, top right, bottom right, bottom left
constexpr int32_t clip_a_smooth = 28;  // same order
constexpr int32_t turn = 32;           // angle, pivot x, pivot y, clip tested where drawn
constexpr int32_t corners = 36;        // own corner radii
constexpr int32_t clip_b = 40;
constexpr int32_t clip_b_radii = 44;
constexpr int32_t clip_b_smooth = 48;
constexpr int32_t fade_y = 52;  // top start, top length, bottom end, bottom length
constexpr int32_t fade_x = 56;  // left start, left length, right end, right length
}  // namespace slot

// Picture ids of slot 20 form one table for every painter.
constexpr double kStreamPictureBase = 4194304;  // + stream id (stream ids start at 1)
constexpr double kNativeViewBase = 8388608;     // + native view id

// Capture numbering of glass panes within one paint pass.
struct GlassFrame {
  int32_t captures{0};
  int32_t group_capture{0};
  int32_t liquid_capture{0};
  double liquid_blur{0};
  int32_t run_start{-1};
  int32_t run_length{0};
  bool glass_off{false};
  int32_t liquid_pass{0};
  double centre_x{0}, centre_y{0}, size{0};
};

// The array's count. Painters write at the count as they raise it, and some write scratch past
// it and take the count back; the count keeps the span it was raised over since `unmark`, so
// that kept paint can tell which of its instances still lie as they were left.
struct InstanceCount {
  int32_t value{0};
  // Raised over since the last `unmark`: [low, high) may hold numbers written since.
  int32_t low{INT32_MAX}, high{0};

  InstanceCount() = default;
  explicit InstanceCount(int32_t v) : value(v) {}
  InstanceCount(const InstanceCount&) = default;
  InstanceCount& operator=(const InstanceCount& o) { return *this = o.value; }
  InstanceCount& operator=(int32_t v) {
    if (v > value) {
      low = std::min(low, value);
      high = std::max(high, v);
    }
    value = v;
    return *this;
  }
  operator int32_t() const { return value; }
  InstanceCount& operator+=(int32_t n) { return *this = value + n; }
  InstanceCount& operator-=(int32_t n) { return *this = value - n; }
  InstanceCount& operator++() { return *this = value + 1; }
  int32_t operator++(int) {
    const int32_t v = value;
    *this = value + 1;
    return v;
  }
  InstanceCount& operator--() { return *this = value - 1; }
  int32_t operator--(int) {
    const int32_t v = value;
    *this = value - 1;
    return v;
  }
  bool raised() const { return low < high; }
  // Sets the count and forgets the span raised over.
  void unmark(int32_t v) {
    value = v;
    low = INT32_MAX;
    high = 0;
  }
};

// The window's instance array and what is appended beside it in the same pass.
struct InstanceArray {
  std::vector<double> numbers = std::vector<double>(kInstanceSize, 0.0);  // capacity
  InstanceCount count;
  std::vector<double> pieces;  // shape pieces, four numbers each
  GlassFrame glass;
  // Owner tracking: called with each new instance index while set.
  std::function<void(int32_t)> track_owner;

  double* at(int32_t index) { return numbers.data() + static_cast<size_t>(index) * kInstanceSize; }
  const double* at(int32_t index) const {
    return numbers.data() + static_cast<size_t>(index) * kInstanceSize;
  }
  double* last() { return at(count - 1); }
  // A window reset: one instance's capacity of zeros, nothing counted.
  void reset();
};

// Colour word 0xRRGGBBAA.
using ColourWord = uint32_t;

struct LookQuery {
  int32_t index{0};
  double x{0}, y{0}, height{0};
  double band_top{0}, band_bottom{0};
  int32_t line{-1};
  double centre_x{0};
};

struct LookAnswer {
  double alpha{1};
  double dx{0}, dy{0};
  double scale{1};
  double x_scale{1};
};

// The paint state of the pass, set by a painter for one record or subtree and restored.
struct PaintState {
  double paint_opacity{1};
  std::optional<ColourWord> ink_override;
  std::function<LookAnswer(const LookQuery&)> instance_hook;
  int32_t hook_index{0};
  double hook_band_top{0}, hook_band_bottom{0};
  bool hook_paused{false};
  double snap_ox{0}, snap_oy{0};  // snap origin
  double snap_dx{0};              // x sub-offset of the view painters
  // Cut-off counting against the watch rectangle of the retained rows.
  bool watch_set{false};
  double watch_left{0}, watch_top{0}, watch_right{0}, watch_bottom{0};
  int64_t cut_off{0};
};

PaintState& paint_state();

void grow_instances(InstanceArray& window);
void push_inst(InstanceArray& window, double x, double y, double w, double h, double radius,
               double kind, double p6, double p7, ColourWord colour, double alpha, double p12,
               double p13, double p14, double p15);
void push_box(InstanceArray& window, double x, double y, double w, double h, double radius,
              ColourWord fill, double border_width, ColourWord border_colour, double opacity);
void push_line_piece(InstanceArray& window, double x1, double y1, double x2, double y2,
                     double half_width, ColourWord colour, double alpha);
// A pushed box's fill or border colour written again in its instance numbers, as a box pushed
// at full strength holds them.
void set_box_fill(double* instance, ColourWord fill);
void set_box_border(double* instance, ColourWord border);
void set_inst_corners(InstanceArray& window, int32_t index, double top_left, double top_right,
                      double bottom_right, double bottom_left);
void set_last_corners(InstanceArray& window, const Corners4& radii);
void set_last_notch(InstanceArray& window, double depth, double radius, double fillet);
void append_instance_block(InstanceArray& window, const double* numbers, size_t length,
                           const std::vector<double>& pieces);

// Edge fades on the instance starting at `position`.
void widen_fade_y(double* numbers, size_t position, double top_start, double top_length,
                  double bottom_end, double bottom_length);
void widen_fade_x(double* numbers, size_t position, double left_start, double left_length,
                  double right_end, double right_length);
void scale_fade_y(double* numbers, size_t position, double origin, double factor, double shift);
void scale_fade_x(double* numbers, size_t position, double origin, double factor, double shift);

std::optional<LookAnswer> ask_line_look(double x, double y, double height, int32_t line,
                                        double centre_x);
void count_cut_off();

// Pixel snapping of the text painters; s is the device scale.
double snap_y(double y, double s);
double snap_baseline(double y, double b, double c, double s);
double snap_run_x(double x, double a, double s, int32_t mode);
double snap_baseline_free(double y, double b, double c, double s);
double snap_run_x_free(double x, double a, double s, int32_t mode);

}  // namespace ulra
