#pragma once
// The layer record of a window-tree record: paint settings that apply to the record and
// everything under it as a unit (a transform, extents, fades, effects, a capture and a
// deferral kind).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "paint/instances.h"

namespace ulra {

struct LayerTransform {
  double opacity{1};
  double offset_x{0}, offset_y{0};
  double scale_x{1}, scale_y{1};
  double origin_x{0}, origin_y{0};  // fractions of the record's size
  double turn{0};
  double circle_radius{0};
  double opacity_factor{1};
  // The origin does not count.
  bool is_identity() const {
    return opacity == 1 && scale_x == 1 && scale_y == 1 && opacity_factor == 1 && offset_x == 0 &&
           offset_y == 0 && turn == 0 && circle_radius == 0;
  }
};

struct LayerCapture {
  std::vector<double> instances;
  std::vector<double> glyph_values;
  std::array<double, 4> box{0, 0, 0, 0};
  int32_t frame{0};
};

struct LayerRecord {
  LayerTransform transform;
  // Resolves the transform for an argument (the fade owner index); none: as stored.
  std::function<LayerTransform(int32_t)> resolver;
  int32_t kind{0};  // 0 now, 1 read by the children painter, 2-5 queued
  bool isolated{false};
  std::shared_ptr<LayerCapture> capture;
  int32_t capture_origin{-1};
  double top_extent{-1}, bottom_extent{-1}, left_extent{-1}, right_extent{-1};
  int32_t fade_owner{-1};
  std::array<double, 4> fades{0, 0, 0, 0};
  double edge_fade{0};
  bool has_effects{false};
  bool has_extents_closure{false};
  // Answers (u, v) from the raise marks: the visible span of a range that follows them.
  std::function<std::pair<double, double>(const std::vector<int32_t>&)> extents;
  // Answers the fade record when given; else `fades` holds.
  std::function<std::array<double, 4>()> fades_by;
  bool has_cycle{false};
  bool has_glyphs{false}, has_notch{false}, has_cut_by{false};
  bool has_ink_by{false};
  // What the plain path asks of this record: its ground, instance hook, ink and notch.
  std::function<ColourWord()> ground;
  std::function<LookAnswer(const LookQuery&)> instance_hook;
  std::function<ColourWord()> ink_by;
  std::function<std::array<double, 3>()> notch;
  // Queued kinds: the record after whose paint the queue is painted (-1: the frame's end).
  int32_t queue_key{-1};

  // The transform for an argument: the resolver's answer composed over the stored transform
  // (scales and opacities multiply, offsets add, a turn, an origin or a circle clip takes
  // over when set); the stored one when there is no resolver.
  LayerTransform resolved_at(int32_t argument) const {
    if (!resolver) return transform;
    const LayerTransform on = resolver(argument);
    LayerTransform t = transform;
    t.opacity *= on.opacity;
    t.opacity_factor *= on.opacity_factor;
    t.scale_x *= on.scale_x;
    t.scale_y *= on.scale_y;
    t.offset_x += on.offset_x;
    t.offset_y += on.offset_y;
    if (on.turn != 0) t.turn = on.turn;
    if (on.origin_x != 0 || on.origin_y != 0) {
      t.origin_x = on.origin_x;
      t.origin_y = on.origin_y;
    }
    if (on.circle_radius != 0) t.circle_radius = on.circle_radius;
    return t;
  }
};

}  // namespace ulra
