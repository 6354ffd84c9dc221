/*
 * Keeps per-row state between frames and does the small sums that painting needs for colours,
 * glyph phases and centred text. A row's state is made or stamped by use_row_state, and
 * sweep_row_states drops the states whose stamp is not the current frame. For glyphs, glyph_phase
 * picks a quarter pixel, glyph_variant turns it into an id, and rephase_glyphs places the changed
 * ids through the replace_glyph hook. The states, counts and hook are function statics shared by
 * all callers.
 */
#include "window_host/paint_pieces.h"

#include <cmath>

#include "window/frame_marks.h"
#include "window/window_state.h"
#include "window/window_tree.h"

namespace ulra {

std::array<double, 3> colour_channels(uint32_t c) {
  return {static_cast<double>((c >> 24) & 255) / 255, static_cast<double>((c >> 16) & 255) / 255,
          static_cast<double>((c >> 8) & 255) / 255};
}

int32_t cursor_ordinal(int32_t kind) { return kind >= 0 && kind <= 9 ? kind : 10; }

int32_t glyph_phase(double x, double s) {
  // The nudge of 1e-9 keeps a product just under a half from rounding down. At scale 1, x = 10.25
  // gives e = 41 and phase 1; x = 10.5 gives 42 and phase -2, counted back from pixel 11.
  double e = std::floor(x * s * 4 + 0.5 + 1e-9);
  return static_cast<int32_t>(e - 4 * std::floor((e + 2) / 4));
}

int32_t glyph_variant(int32_t id, double x, double glyph_scale, double s) {
  if (glyph_scale != 1 || !(s > 0)) return id;
  // Bits 26 and 27 carry the phase. Phases -2 and -1 rebuild them from the low 26 bits, phase 1
  // sets bit 26 in the id as given, and phase 0 leaves the id alone.
  int32_t low = id & 0x3FFFFFF;
  switch (glyph_phase(x, s)) {
    case -2:
      return low + 0x8000000;
    case -1:
      return low + 0xC000000;
    case 1:
      return id | 0x4000000;
    default:
      return id;
  }
}

RowCounts& row_counts() {
  static RowCounts counts;
  return counts;
}

void begin_row_counts() {
  RowCounts& c = row_counts();
  ++c.frame;
  c.kept = 0;
  c.rows = 0;
  c.painted.clear();
}

std::map<RowKey, RowState>& row_states() {
  static std::map<RowKey, RowState> states;
  static bool registered = false;
  if (!registered) {
    registered = true;
    // Records cannot be copied: a switch moves the window's states out and back.
    register_window_state(state_entry_custom(
        [] {
          // The map sits behind a shared_ptr because std::function needs a copyable closure and
          // the records are unique_ptrs. The restoring closure moves the map back out, so it can
          // restore it only once.
          auto saved = std::make_shared<std::map<RowKey, RowState>>(std::move(states));
          states.clear();
          return std::function<void()>([saved] { states = std::move(*saved); });
        },
        [] { states.clear(); }));
  }
  return states;
}

RowState& use_row_state(const WindowTree& window, RowKey key) {
  RowState& s = row_states()[key];
  s.frame = window.frame_count;
  return s;
}

void sweep_row_states(WindowTree& window) {
  std::map<RowKey, RowState>& states = row_states();
  if (states.empty()) return;
  for (auto it = states.begin(); it != states.end();) {
    RowState& s = it->second;
    // The sweep must run before frame_count moves on, or the rows used in this frame would no
    // longer match and would go too.
    if (s.frame == window.frame_count) {
      ++it;
      continue;
    }
    release_binding(s.watch);
    release_binding(s.binding);
    s.kept.reset();
    s.list.clear();
    for (std::unique_ptr<UiNode>& r : s.records)
      if (r) give_back_record(std::move(r));
    it = states.erase(it);
  }
}

std::pair<double, double> double_tap_limits(bool mouse) {
  return mouse ? std::make_pair(500.0, 4.0) : std::make_pair(300.0, 40.0);
}

std::function<bool(size_t, int32_t)>& replace_glyph() {
  static std::function<bool(size_t, int32_t)> hook;
  return hook;
}

bool rephase_glyphs(std::vector<GlyphPiece>& pieces, double dx, double s) {
  // Variants are changed in a copy, so a failed placement leaves `pieces` as it was. The hook is
  // needed only when some glyph's variant differs from the one shown.
  std::vector<GlyphPiece> next = pieces;
  for (size_t k = 0; k < next.size(); ++k) {
    GlyphPiece& g = next[k];
    // The variant follows from the glyph's own id, never from the variant drawn before.
    int32_t variant = glyph_variant(g.id, dx + g.x, g.scale, s);
    if (variant == g.shown()) continue;
    if (!replace_glyph() || !replace_glyph()(k, variant)) return false;
    g.variant = variant;
  }
  pieces = std::move(next);
  return true;
}

double line_centring(const CentringState& st, int32_t line) {
  if (!st.centred || line < 0 || static_cast<size_t>(line) >= st.line_widths.size()) return 0;
  // A 60 wide line in a 100 wide box starts 20 in; a line wider than the box starts at 0 instead
  // of sticking out to the left.
  double d = (st.box_width - st.line_widths[static_cast<size_t>(line)]) / 2;
  return d > 0 ? d : 0;
}

uint32_t run_colour(const RunColourState& st, int32_t index, uint32_t fallback) {
  if (!st.override_colour) return fallback;
  uint32_t c = *st.override_colour;
  if (index < st.threshold || !st.scale_bound) return c;
  // The two alphas multiply as fractions of 255, rounded: 128 and 128 give 64.
  double a = std::floor(
      static_cast<double>(c & 0xffu) * static_cast<double>(fallback & 0xffu) / 255 + 0.5);
  return (c & 0xffffff00u) | static_cast<uint32_t>(a);
}

}  // namespace ulra
