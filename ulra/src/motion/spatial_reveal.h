#pragma once
// Revealing a node in place: what it paints fades in and rises into its place piece by
// piece, sweeping down the rows of a band from its top left with a little per-piece noise.
// It works on the frame's paint instances once the node has painted them.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "paint/instances.h"
#include "view/tree.h"

namespace ulra {

struct WindowTree;

struct RevealEntry {
  double start{0}, end{0};  // ms
  double step_cap{0};       // largest delay between two rows, ms
  double stagger{0};        // delay spread over the whole band, ms
  double row{0};            // height of one row of the sweep, px at scale 1
  double duration{0};       // time one piece takes to appear, ms
  double jitter{0};         // spread of a piece's random delay, ms
  double rise{0};           // how far below its place a piece starts, px at scale 1
  int32_t seed{0};
  // Overrides the band the sweep covers: (node's painted box, entry, left) -> (top, bottom).
  std::function<std::optional<std::pair<double, double>>(const PaintedRecord&, const RevealEntry&,
                                                         double)>
      band;
};

struct RevealPass {
  NodeId node;
  RevealEntry entry;
  int32_t first{0};
  double top{0}, bottom{0}, left{0}, width{0}, scale{1};
};

// Noise in [0, 1], the same for the same pair.
double cell_noise(int32_t a, int32_t b);

// The band clipped to the clip's top and bottom; none when nothing of the node shows. Adds
// the band's damage and keeps frames coming until the reveal ends.
std::optional<RevealPass> spatial_reveal_begin(WindowTree& window, NodeId node,
                                               const PaintedRecord& box, const RevealEntry& entry,
                                               double left, double top, double scale, int32_t first,
                                               double clip_left, double clip_top, double clip_right,
                                               double clip_bottom);
// Adjusts instances [first, count) for the window's frame time.
void spatial_reveal_paint(InstanceArray& instances, const RevealPass& pass, int32_t first,
                          int32_t count, double frame_ms);

// A node's reveal; handed to the paint while the time is before its end and the node is the
// same. The paint side is installed with the first reveal.
void set_reveal(View view, RevealEntry entry);
std::optional<RevealEntry> reveal_of(const Tree& tree, NodeId node, double t);

}  // namespace ulra
