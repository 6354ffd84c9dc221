#include "paint/text_paint.h"

#include <algorithm>

#include "paint/clip_stack.h"
#include "paint/halo.h"
#include "ui/text/glyph_atlas.h"
#include "ui/text/text_engine.h"
#include "ui/text/text_layout.h"

namespace ulra {

int32_t push_text_layout(InstanceArray& window, const TextLayout& t, double x, double y,
                         ColourWord ink, double opacity, double centring,
                         std::vector<SnapEntry>* snaps, std::vector<int32_t>* glyph_uses) {
  if (!t.shaped) return 0;
  const ShapedText& s = *t.shaped;
  TextEngine& e = text_engine();
  const double v = e.device_scale > 0 ? e.device_scale : 1;
  const double H = t.line_height;
  const size_t n = std::min({s.size(), t.xs.size(), t.line_of.size()});
  // Lines wholly outside the clip band are skipped before any atlas work.
  const std::vector<double>& c = clip_stack().numbers;
  const bool banded = c.size() >= kClipEntry;
  const double band_top = banded ? c[c.size() - kClipEntry + 1] : 0;
  const double band_bottom = banded ? c[c.size() - kClipEntry + 3] : 0;
  int32_t pushed = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s.glyph_keys[i] < 0) continue;
    const size_t line = static_cast<size_t>(std::max(t.line_of[i], 0));
    const double top = y + static_cast<double>(line) * H;
    if (banded && (band_bottom < top || band_top > top + H)) {
      count_cut_off();
      continue;
    }
    double u = x;
    if (centring >= 0 && line < t.line_widths.size())
      u += std::max(0.0, (centring - t.line_widths[line]) / 2);
    const double pen = u + t.xs[i] + s.half_spacing;
    const int32_t key = subpixel_variant(s.glyph_keys[i], pen - paint_state().snap_ox, v, 1);
    GlyphPlace place = place_glyph(key, v);
    if (place.width <= 0 || place.height <= 0) continue;
    const bool colour = place.colour == 1;
    if (snaps)
      snaps->push_back(
          {window.count, pen, place.left, top + t.baseline, place.top, 0, 0, s.first_chars[i], 1});
    if (glyph_uses) glyph_uses->push_back(key);
    halo_note(window.count, key);
    push_inst(window, snap_run_x(pen, place.left, v, 1),
              snap_baseline(top, t.baseline, place.top, v), place.width, place.height, 0,
              static_cast<double>(colour ? InstanceKind::colour_glyph : InstanceKind::glyph), 0, 0,
              colour ? 0xFFFFFFFFu : ink, opacity, place.x, place.y, place.width * v,
              place.height * v);
    ++pushed;
  }
  return pushed;
}

}  // namespace ulra
