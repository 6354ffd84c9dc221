#pragma once
// Small paint-side pieces the window host hands to other parts: the colour split of the list
// code, the per-frame row counts, cursor ordinals, the quarter-pixel glyph variants that let
// a recorded paint be reused at a fractional offset, and the double-tap limits.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "signals/watch.h"

namespace ulra {

struct WindowTree;
struct UiNode;

// (red, green, blue) of 0xRRGGBBAA as fractions; alpha is dropped.
std::array<double, 3> colour_channels(uint32_t colour);
int32_t cursor_ordinal(int32_t kind);

// The glyph's variant for its quarter-pixel phase at x on scale s (phases -2 to 1).
int32_t glyph_phase(double x, double s);
int32_t glyph_variant(int32_t id, double x, double glyph_scale, double s);

struct RowCounts {
  int32_t frame{0};
  int32_t kept{0};
  int32_t rows{0};
  std::vector<int32_t> painted;
};
RowCounts& row_counts();
void begin_row_counts();

// A retained-row state the window keeps by row key (list id, row): the frame it was last
// used in, its two watches, what it kept, and the window-tree records it holds.
struct RowState {
  int32_t frame{0};
  Watch watch, binding;
  std::shared_ptr<void> kept;
  std::vector<double> list;
  std::vector<std::unique_ptr<UiNode>> records;
};
using RowKey = std::pair<int32_t, int32_t>;
// Per window; registered with the window state on first use.
std::map<RowKey, RowState>& row_states();
// Marks the state of a row as used in this frame, making it when there is none.
RowState& use_row_state(const WindowTree& window, RowKey key);
// At the frame's end: states not used in the frame go; their records are handed back.
void sweep_row_states(WindowTree& window);

// (interval in ms, distance in px) within which a second tap counts as a double tap.
std::pair<double, double> double_tap_limits(bool pointer_is_mouse);

// One glyph of a recorded paint: its glyph id, x position and glyph scale, and the
// quarter-pixel variant the recording draws (the id itself until re-phased).
struct GlyphPiece {
  int32_t id{0};
  double x{0};
  double scale{1};
  int32_t variant{-1};
  int32_t shown() const { return variant < 0 ? id : variant; }
};
// Places the piece at `index` anew as `variant` in the recording and the atlas; false when
// it cannot. Installed by the recorder.
std::function<bool(size_t index, int32_t variant)>& replace_glyph();
// Gives every glyph the variant of its quarter-pixel phase at x offset `dx`, placing the ones
// that change; false (the recorded variants kept) when one cannot be placed.
bool rephase_glyphs(std::vector<GlyphPiece>& pieces, double dx, double s);

// Centred text: how far a line starts in from the box's left edge.
struct CentringState {
  bool centred{false};
  double box_width{0};
  std::vector<double> line_widths;
};
double line_centring(const CentringState& state, int32_t line);
// A record's text colour override for run `index`; past the threshold of a scale-bound
// record the override keeps its colour and takes the default's share of alpha.
struct RunColourState {
  std::optional<uint32_t> override_colour;
  int32_t threshold{0};
  bool scale_bound{false};
};
uint32_t run_colour(const RunColourState& state, int32_t index, uint32_t fallback);

}  // namespace ulra
