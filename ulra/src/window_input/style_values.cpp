/*
 * Flattens a record and its side look into one array of doubles and writes such an array back.
 * Both directions address values by position alone, so the order of the list in the snapshot and
 * the indices in the write-back must change together. The installed hooks pair each record with
 * its look through the record's slot.
 */
#include "window_input/style_values.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ulra {

std::vector<RecordLook> record_looks;

namespace {

// Snapshot kinds: 1 Fixed, 2 Grow, 3 Pct; Hug and Cut are 0 with the number 0.
std::pair<double, double> size_of(const std::optional<double>& given, const BoxSize& rule) {
  // A given size wins over the rule and reads as Fixed, so a given 120 over a Grow rule becomes
  // 120 with kind 1.
  if (given) return {*given, 1};
  switch (rule.kind) {
    case BoxSize::Fixed:
      return {rule.value, 1};
    case BoxSize::Grow:
      return {rule.value, 2};
    case BoxSize::Pct:
      return {rule.value, 3};
    default:
      return {0, 0};
  }
}

void set_size(std::optional<double>& given, BoxSize& rule, double kind, double value) {
  // The given size is cleared because it would otherwise hide the rule written here. A given 120
  // thus comes back as a fixed rule of 120.
  given.reset();
  if (kind == 1) {
    rule = BoxSize::fixed(value);
  } else if (kind == 2) {
    rule = BoxSize::grow(value);
  } else if (kind == 3) {
    rule = BoxSize::pct(value);
  } else {
    rule = BoxSize::hug();
  }
}

}  // namespace

RecordLook& record_look(int32_t slot) {
  size_t i = static_cast<size_t>(std::max(slot, 0));
  // Growing the table can move its entries, so a reference from an earlier call may not survive a
  // call with a higher slot. Negative slots share entry 0.
  if (record_looks.size() <= i) record_looks.resize(i + 1);
  return record_looks[i];
}

int64_t colour_integer(double v) {
  if (std::isnan(v)) return 0;
  // The bound is 2^63, the first double above the int64 range; casting it or anything beyond would
  // be undefined, hence the clamp before the cast.
  if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

StyleSnapshot style_snapshot(const UiNode& r, const RecordLook& l) {
  StyleSnapshot s{};
  auto [w, wk] = size_of(r.width, r.width_rule);
  auto [h, hk] = size_of(r.height, r.height_rule);
  std::array<double, 4> c =
      l.corner_radii.value_or(std::array<double, 4>{l.radius, l.radius, l.radius, l.radius});
  // The first corner sits at 20, the other three at 29 to 31, and the size kinds at 32 and 33,
  // away from their values at 0 and 1.
  s = {w,
       h,
       r.min_width,
       r.max_width,
       r.min_height,
       r.max_height,
       r.margin[0],
       r.margin[1],
       r.margin[2],
       r.margin[3],
       r.padding[0],
       r.padding[1],
       r.padding[2],
       r.padding[3],
       r.inset_left,
       r.inset_top,
       r.inset_right,
       r.inset_bottom,
       r.gap,
       static_cast<double>(l.bg),
       c[0],
       l.border,
       static_cast<double>(l.border_color),
       l.shadow_blur,
       l.shadow_y,
       static_cast<double>(l.shadow_color),
       l.opacity,
       l.offset_x,
       l.offset_y,
       c[1],
       c[2],
       c[3],
       wk,
       hk};
  return s;
}

void set_corner_radii(RecordLook& l, const std::array<double, 4>& radii) {
  l.radius = *std::max_element(radii.begin(), radii.end());
  bool equal = true;
  // Corners are compared with the first one, within 1e-6. {4, 4, 0, 0} keeps all four with radius
  // 4; {4, 4, 4, 4} keeps just the radius.
  for (double r : radii) equal = equal && std::fabs(r - radii[0]) <= 1e-6;
  l.corner_radii.reset();
  if (!equal) l.corner_radii = radii;
}

void apply_style_snapshot(UiNode& r, RecordLook& l, const StyleSnapshot& s) {
  set_size(r.width, r.width_rule, s[32], s[0]);
  set_size(r.height, r.height_rule, s[33], s[1]);
  r.min_width = s[2];
  r.max_width = s[3];
  r.min_height = s[4];
  r.max_height = s[5];
  for (size_t k = 0; k < 4; ++k) {
    r.margin[k] = s[6 + k];
    r.padding[k] = s[10 + k];
  }
  r.inset_left = s[14];
  r.inset_top = s[15];
  r.inset_right = s[16];
  r.inset_bottom = s[17];
  r.gap = s[18];
  l.bg = colour_integer(s[19]);
  l.border = s[21];
  l.border_color = colour_integer(s[22]);
  l.shadow_blur = s[23];
  l.shadow_y = s[24];
  l.shadow_color = colour_integer(s[25]);
  l.opacity = s[26];
  l.offset_x = s[27];
  l.offset_y = s[28];
  set_corner_radii(l, {s[20], s[29], s[30], s[31]});
}

void install_style_values() {
  StyleMoveHooks& h = style_move_hooks();
  h.snapshot = [](const UiNode& r) { return style_snapshot(r, record_look(r.slot)); };
  h.apply = [](UiNode& r, const StyleSnapshot& s) {
    apply_style_snapshot(r, record_look(r.slot), s);
  };
}

}  // namespace ulra
