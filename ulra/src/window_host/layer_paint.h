#pragma once
// Layer records and queued painting: which kind of painting runs, the queues of records
// postponed to a later point of the frame, the transform of a range of instances, and
// moving ranges of instances to the end of the array so they draw on top.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "rides/layer_record.h"

namespace ulra {

struct WindowTree;

struct QueuedRecord {
  int32_t record{-1};
  double opacity{1}, paint_opacity{1}, group_opacity{1};
  std::vector<LayerTransform> transforms;  // kind 2: the transforms in force when queued
  // The record whose paint ends by painting this entry's queue (-1: the frame's end).
  int32_t key{-1};
};

// Which kind of painting runs. (The paint area's own PaintState holds the paint opacity and
// ink of one record; this one is the window's.)
struct LayerPaintState {
  int32_t layer_stamp{0};
  bool layers_on{false};
  bool use_previous_layers{false};
  int32_t painting_record{-1};
  int32_t mode{0};  // 0 normal, 1 plain pass, 2 inside a layered record or a queue
  bool pass_running{false};
  bool busy2{false}, busy3{false}, busy4{false}, busy5{false};
  std::vector<QueuedRecord> queue2, queue3, queue4, queue5;
  std::vector<LayerTransform> transforms;
  std::vector<int32_t> raise_marks;
  std::vector<std::pair<int32_t, int32_t>> top_raise_ranges;
  std::vector<int32_t> kind4_marks;
  std::vector<int32_t> record_stamps;
  int32_t effects_record{-1};
  // The post effects registered this paint: their count, emptied at the start of each paint.
  int32_t effect_count{0};
};
LayerPaintState& layer_paint_state();
void register_layer_paint_state();

// The record painter the queues paint through (the window tree's record painter).
std::function<void(WindowTree&, int32_t record, double opacity)>& record_painter();

const LayerRecord* paint_record(const WindowTree& window, int32_t index);
int32_t layer_kind(const WindowTree& window, int32_t index);
std::array<double, 4> layer_box(const WindowTree& window, int32_t index);
bool layer_stamped(const WindowTree& window, int32_t index);

// Scales and moves instances [first, end) about an origin, clipping what it moved to `clip`
// (a moved clip takes the given clip's corners where the two coincide).
void scale_instances(WindowTree& window, int32_t first, int32_t end, double origin_x,
                     double origin_y, double scale_x, double scale_y, double offset_x,
                     double offset_y, const std::array<double, 4>& clip,
                     const std::array<double, 4>& clip_radii = {},
                     const std::array<double, 4>& clip_smoothing = {});
// Sets instance `index`'s outer clip (slots 40-51) from the clip-stack entry at `entry`: its
// own clip or the rounded clip enclosing it, whichever reaches further into the instance's
// clip corners; none when neither reaches past 0.01.
void choose_outer_clip(std::vector<double>& instances, int32_t index, int32_t entry);
// Moves the instances of the ranges (ascending, at least one), in order, to the end.
void take_instances_since(WindowTree& window,
                          const std::vector<std::pair<int32_t, int32_t>>& ranges);
void raise_top_ranges(WindowTree& window);

// The painter asked first for every record while layers are on: true when it painted or
// queued the record, false when the plain path should paint it.
bool paint_layered(WindowTree& window, int32_t index, double opacity);
// Hooks the layered painter reads from other parts: how many raised nodes the current view
// tree counts, and the record's opacity group (none yet: the paint opacity carries it).
std::function<int32_t()>& raised_node_count();

// Paint the queues: kind 2 with its transforms, then the stacking-layer queues.
void paint_deferred(WindowTree& window);
void paint_layer_queue(WindowTree& window);
void paint_queued(WindowTree& window);
// The twin of `paint_queued` for the records queued under kind 5.
void paint_queued_second(WindowTree& window);

}  // namespace ulra
