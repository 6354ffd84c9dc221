/*
 * Turns shaped text into glyph instances. Each glyph passes through the hook's look, the clip
 * test, the choice of a sub-pixel variant, its place in the atlas and pixel snapping before
 * push_inst. Along the way its key and atlas place go to whichever list the shared collector
 * pointer names, which unique_glyph_deps later reduces.
 */
#include "paint/text_paint.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "paint/clip_stack.h"
#include "paint/halo.h"
#include "text/glyph_atlas.h"
#include "text/text_engine.h"
#include "text/text_layout.h"

namespace ulra {

// Returned by reference so that a caller can open a list by assigning its address and close it
// with null. The list is not owned here and must outlive that time.
std::vector<double>*& glyph_dep_collector() {
  static std::vector<double>* collector = nullptr;
  return collector;
}

void note_glyph_dep(int32_t key) {
  std::vector<double>* c = glyph_dep_collector();
  if (c == nullptr) return;
  const auto& places = text_engine().places;
  auto it = places.find(key);
  if (it == places.end() || it->second.shelf < 0) return;
  c->insert(c->end(), {static_cast<double>(key), it->second.x, it->second.y});
}

// Takes whole triples and ignores an incomplete tail: {7, 1, 2, 7, 5, 6, 9, 0, 0} gives {7, 1, 2,
// 9, 0, 0}.
std::vector<double> unique_glyph_deps(const std::vector<double>& deps) {
  std::vector<double> out;
  std::unordered_set<double> seen;
  for (size_t k = 0; k + 2 < deps.size(); k += 3)
    if (seen.insert(deps[k]).second) out.insert(out.end(), {deps[k], deps[k + 1], deps[k + 2]});
  return out;
}

int32_t push_text_layout(InstanceArray& window, const TextLayout& t, double x, double y,
                         ColourWord ink, double opacity, double centring,
                         std::vector<SnapEntry>* snaps, std::vector<int32_t>* glyph_uses) {
  if (!t.shaped) return 0;
  const ShapedText& s = *t.shaped;
  TextEngine& e = text_engine();
  const double v = e.device_scale > 0 ? e.device_scale : 1;
  const double H = t.line_height;
  // xs and line_of are indexed without a check below, so the loop stops at the shortest; a missing
  // advance counts as 0.
  const size_t n = std::min({s.size(), t.xs.size(), t.line_of.size()});
  // Lines wholly outside the clip band are skipped before any atlas work.
  const std::vector<double>& c = clip_stack().numbers;
  const bool banded = c.size() >= kClipEntry;
  const double band_top = banded ? c[c.size() - kClipEntry + 1] : 0;
  const double band_bottom = banded ? c[c.size() - kClipEntry + 3] : 0;
  PaintState& st = paint_state();
  int32_t pushed = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s.glyph_keys[i] < 0) continue;
    const size_t line = static_cast<size_t>(std::max(t.line_of[i], 0));
    const double top = y + static_cast<double>(line) * H;
    const double advance = i < s.advances.size() ? s.advances[i] : 0;
    // The instance hook answers once per glyph, with its line; the push itself is not asked.
    std::optional<LookAnswer> look;
    // The hook is asked before the clip test, so it also hears of glyphs that the band then drops.
    if (st.instance_hook && !st.hook_paused) {
      look = ask_line_look(x + t.xs[i], top, H, static_cast<int32_t>(line), t.xs[i] + advance / 2);
      if (look && look->alpha <= 0.002) continue;
    }
    if (banded && (band_bottom < top || band_top > top + H)) {
      count_cut_off();
      continue;
    }
    // A line of 140 centred in 200 moves right by 30; a line wider than the centring width keeps
    // its left edge at x.
    double u = x;
    if (centring >= 0 && line < t.line_widths.size())
      u += std::max(0.0, (centring - t.line_widths[line]) / 2);
    const double pen = u + t.xs[i] + s.half_spacing;
    const int32_t key = subpixel_variant(s.glyph_keys[i], pen - st.snap_ox, v, 1);
    GlyphPlace place = place_glyph(key, v);
    if (place.width <= 0 || place.height <= 0) continue;
    const bool colour = place.colour == 1;
    const double gx = snap_run_x(pen, place.left, v, 1);
    const double gy = snap_baseline(top, t.baseline, place.top, v);
    double lx = gx, ly = gy, lw = place.width, lh = place.height, alpha = opacity;
    if (look) {
      // Scaled about the glyph's own centre, stretched sideways about its cluster's.
      const double k = look->scale, q = look->x_scale;
      // With scale 0.5 a glyph 10 wide moves right by 2.5 and is drawn 5 wide, so its centre stays
      // put.
      lx = (1 - k) * place.width / 2 + gx;
      if (q != 1) {
        const double centre = u + t.xs[i] + advance / 2;
        lx = (lx - centre) * q + centre;
      }
      lx += look->dx;
      ly = (1 - k) * place.height / 2 + gy + look->dy;
      lw = place.width * k * q;
      lh = place.height * k;
      alpha = opacity * look->alpha;
    }
    // Recorded before the push, because window.count is still the index that the new instance will
    // take; halo_note below relies on the same.
    if (snaps)
      snaps->push_back({window.count, pen, place.left, top + t.baseline, place.top, lx - gx,
                        ly - gy, s.first_chars[i], 1});
    if (glyph_uses) glyph_uses->push_back(key);
    note_glyph_dep(key);
    halo_note(window.count, key);
    const bool paused = st.hook_paused;
    st.hook_paused = true;
    // Inside a liquid pane that inks its words, the glyph takes its ink from the backdrop.
    const bool inked = !colour && window.glass.size > 0;
    const InstanceKind kind = colour  ? InstanceKind::colour_glyph
                              : inked ? InstanceKind::inked_glyph
                                      : InstanceKind::glyph;
    // A colour glyph gets opaque white in place of the ink. The atlas cell's size is scaled by v,
    // the drawn size is not.
    push_inst(window, lx, ly, lw, lh, 0, static_cast<double>(kind), 0, 0,
              colour ? 0xFFFFFFFFu : ink, alpha, place.x, place.y, place.width * v,
              place.height * v);
    if (inked) {
      // Fills in the instance just pushed, so no other push may come between.
      double* p = window.last();
      p[slot::extra] = window.glass.centre_x;
      p[slot::extra + 1] = window.glass.centre_y;
      p[slot::extra + 2] = window.glass.size;
    }
    // Puts back the earlier value instead of false, as the hook may have been paused by the
    // caller.
    st.hook_paused = paused;
    ++pushed;
  }
  return pushed;
}

}  // namespace ulra
