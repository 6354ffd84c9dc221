#pragma once
// A record's animatable style values as one flat snapshot, and the write-back, so that style
// moves can slide each value from the last frame's to this frame's. The look values the
// record itself does not carry (ground, corners, border, shadow, opacity, offset pair) live
// in a per-window side record beside it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rides/style_moves.h"
#include "window/window_tree.h"

namespace ulra {

struct RecordLook {
  int64_t bg{0};
  double radius{0};
  std::optional<std::array<double, 4>>
      corner_radii;  // top left, top right, bottom right, bottom left
  double border{0};
  int64_t border_color{0};
  double shadow_blur{0}, shadow_y{-1};
  int64_t shadow_color{46};
  double opacity{1};
  double offset_x{0}, offset_y{0};
  int32_t radius_kind{0};  // by the style's radius token: 1 inner, 2 inner-or, 3 around
  bool dashed{false};
  bool state_bg{false};
  std::string style_move_name;
};

// Per window, by record slot.
extern std::vector<RecordLook> record_looks;
RecordLook& record_look(int32_t slot);

StyleSnapshot style_snapshot(const UiNode& record, const RecordLook& look);
void apply_style_snapshot(UiNode& record, RecordLook& look, const StyleSnapshot& s);
// The four corners set together: the largest becomes the radius; equal corners keep none.
void set_corner_radii(RecordLook& look, const std::array<double, 4>& radii);
// A double taken to a colour word's integer: truncated, saturating, NaN as 0.
int64_t colour_integer(double v);
// Installs the two as the style moves' snapshot and write-back.
void install_style_values();

}  // namespace ulra
