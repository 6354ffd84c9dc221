/*
 * Chooses each colour from a dark and a light value at the moment of the call, blending the two
 * while the installed reader reports a fade, and draws one piece of the strip as vector shapes
 * from app runs and gaps. A finished picture holds the colours of the moment it was built, so it
 * has to be built again after the appearance changes.
 */
#include "rovel/model/theme_colors.h"

#include <algorithm>

#include "rovel/common/drawing.h"
#include "rovel/model/app_state.h"
#include "rovel/model/viewer_prefs.h"
#include "window/window_state.h"

namespace rovel {
namespace {

// Empty until a reader is set; theme_color then goes straight to is_dark().
AppearanceFadeReader& fade_reader() {
  static AppearanceFadeReader reader;
  return reader;
}

}  // namespace

void set_appearance_fade_reader(AppearanceFadeReader reader) { fade_reader() = std::move(reader); }

uint32_t theme_color(uint32_t dark, uint32_t light) {
  // Further windows (the tray panel, the note) switch at once, without the fade.
  if (ulra::active_window_id == 0 && fade_reader()) {
    // No value from the reader means no fade is running, and the plain choice below applies.
    if (std::optional<double> v = fade_reader()()) return mix_rgba(light, dark, *v);
  }
  return is_dark() ? dark : light;
}

uint32_t color_page() { return theme_color(0x111214ff, 0xffffffff); }
uint32_t color_panel() { return theme_color(kPanelColors.dark, kPanelColors.light); }
uint32_t color_well() { return theme_color(0x0f1012ff, 0xdcdfe4ff); }
uint32_t color_raised() { return theme_color(kRaisedColors.dark, kRaisedColors.light); }
uint32_t color_border() { return theme_color(0x383a40ff, 0xdadde2ff); }
uint32_t color_border_strong() { return theme_color(0x484a51ff, 0xc9cdd4ff); }
uint32_t color_hairline() { return theme_color(0xffffff1a, 0x00000014); }
uint32_t color_hover() { return theme_color(0xffffff14, 0x0000000f); }
uint32_t color_press() { return theme_color(0xffffff2b, 0x00000026); }
uint32_t color_shade() { return theme_color(0x0000008c, 0x00000047); }
uint32_t color_contrast() { return theme_color(0xffffffff, 0x000000ff); }
uint32_t color_text() { return theme_color(0xedeef0ff, 0x17181bff); }
uint32_t color_text_soft() { return theme_color(0xffffffb3, 0x17181bb3); }
uint32_t color_text_secondary() { return theme_color(0xb7bbc2ff, 0x4a4e55ff); }
uint32_t color_text_muted() { return theme_color(0x9aa0a8ff, 0x595e66ff); }
uint32_t color_warn() { return theme_color(0xe5a545ff, 0x8f4f00ff); }
uint32_t color_danger() { return theme_color(0xff4d4dff, 0xe5383bff); }

std::optional<VectorPicture> strip_piece_picture_of(double width, double start, double span,
                                                    const std::vector<AppRun>& runs,
                                                    const TimeRuns& gaps, bool has_segments) {
  // Written as !(x > 0) so that NaN is turned away together with zero and negative sizes.
  if (!(width > 0) || !(span > 0) || !has_segments) return std::nullopt;
  // Clamping cuts a run at the piece's borders. With start 1000, span 2000 and width 200, time
  // 1500 lands at 50 and time 500 at 0.
  auto x = [&](double t) { return std::clamp((t - start) / span * width, 0.0, width); };
  std::vector<std::pair<double, double>> spans;
  // Compared against the run taken last, not against the span it may have been merged into.
  double last_end = 0, last_width = 0;
  // The runs are sorted and do not overlap: walk only those that reach into this piece.
  auto from = std::partition_point(runs.begin(), runs.end(),
                                   [start](const AppRun& r) { return r.end_ms <= start; });
  for (auto it = from; it != runs.end() && it->start_ms < start + span; ++it) {
    const AppRun& run = *it;
    if (!(run.end_ms > start && run.start_ms < start + span)) continue;
    std::pair<double, double> s{x(run.start_ms), x(run.end_ms)};
    double w = s.second - s.first;
    // Joins runs that touch within 1 ms when either is under 6 px, so a burst of short runs
    // becomes one block. Runs of 3, 3 and 10 px form one block, but a 12 px run after them starts
    // its own, because the last run taken was 10 px wide.
    if (!spans.empty() && run.start_ms <= last_end + 1 && (w < 6 || last_width < 6))
      spans.back().second = s.second;
    else
      spans.push_back(s);
    last_end = run.end_ms;
    last_width = w;
  }
  String fill, hatch, outline;
  // Each block gives up its last pixel, which leaves a line between neighbours; blocks under 2 px
  // are dropped.
  for (const auto& [x0, x1] : spans)
    if (x1 - x0 >= 2) fill += rect_path(x0, 0, x1 - x0 - 1, 32);
  for (const auto& [g0, g1] : gaps) {
    if (!(g1 > start && g0 < start + span)) continue;
    double b = x(g0), d = x(g1) - b;
    if (d < 2) continue;
    hatch += hatch_path(b, d - 1, 32);
    // The half pixel centres a 1 px line on the pixels: for b = 10 and d = 20 the stroke covers 10
    // to 29, the same width as the hatch.
    outline += rect_path(b + 0.5, 0.5, d - 2, 31);
  }
  VectorPicture p{width, 32, {}};
  // Shapes are added from back to front, and empty paths are left out. A piece with nothing to
  // draw still gives a picture without shapes, not nullopt.
  if (!fill.empty()) p.shapes.push_back(path_shape(fill, color_raised(), 0, 0));
  if (!hatch.empty())
    p.shapes.push_back(path_shape(hatch, 0, theme_color(0xffffff17, 0x00000017), 1));
  if (!outline.empty()) p.shapes.push_back(path_shape(outline, 0, color_hairline(), 1));
  return p;
}

}  // namespace rovel
