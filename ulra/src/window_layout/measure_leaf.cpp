// Measuring the leaves of the window tree, and the text layouts they keep.
#include <cmath>

#include "layout/engine.h"
#include "text/text_layout.h"
#include "window/window_tree.h"
#include "window_layout/layout_pass.h"

namespace ulra {

namespace {

// Sizes leaf records for the flex engine and keeps the text layouts that placing uses again.
// measure_leaf chooses by kind; a width mode of 0 means no bound, so text is laid out at kWide,
// while 1 takes the given width as it is and 2 treats it as a limit. The text kinds go through
// text_layout and block_layout, which store their last layout on the record and answer from it
// while the width still allows.
constexpr double kWide = 1e9;

bool is_break_char(char16_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

// Whether some line but the last was broken by wrapping rather than by a break character.
bool wrapped_somewhere(const TextLayout& l) {
  for (size_t i = 0; i + 1 < l.line_count(); ++i) {
    int32_t next = l.line_starts[i + 1];
    // A next line starting at 0 has no character before it to inspect, so it counts as wrapped.
    if (next <= 0 || !is_break_char(l.text[size_t(next - 1)])) return true;
  }
  return false;
}

// Under mode 2, wrapped text claims the whole limit, because its breaks hold for that width: at a
// limit of 200 with a longest line of 183 it reports 200, but 183 if every break is a break
// character.
double measured_width(const UiNode& n, const TextLayout& l, double w, int32_t mode) {
  if (mode == 1) return w;
  if (mode == 2 && n.multiline && wrapped_somewhere(l)) return w;
  return l.width;
}

// Cuts a layout to its allowed lines, ending the last one in an ellipsis that fits.
TextLayoutPtr clamp_lines(const UiNode& n, const TextLayoutPtr& layout, double x) {
  const TextLayout& l = *layout;
  // Needs max_lines of at least 1 and a layout with more lines than that, which text_layout checks
  // first; otherwise these indexes run out of range.
  size_t last = size_t(n.max_lines - 1);
  size_t start = size_t(l.line_starts[last]);
  size_t end = size_t(l.line_ends[last]);
  String base = n.text.substr(0, start);
  size_t cut = end;
  // Each dropped character costs one line layout. If nothing fits, cut reaches start and the
  // ellipsis stands alone.
  while (cut > start) {
    String line = n.text.substr(start, cut - start) + u"\u2026";
    if (lay_out_line(n, line)->width <= x + 0.01) break;
    --cut;
    // Keep surrogate pairs whole.
    if (cut > start && (n.text[cut] & 0xFC00) == 0xDC00) --cut;
  }
  while (cut > start && (n.text[cut - 1] == u' ' || n.text[cut - 1] == u'\t')) --cut;
  return lay_out_string(n, base + n.text.substr(start, cut - start) + u"\u2026", x, true);
}

}  // namespace

TextLayoutPtr lay_out_string(const UiNode& n, const String& s, double width, bool wrap) {
  return layout_text_lines(s, n.font_size, n.font_weight, width, wrap, 0, n.text_extra_a,
                           n.text_flag_a ? 1 : 0, n.text_extra_b, n.text_flag_b ? 1 : 0);
}

TextLayoutPtr lay_out_line(const UiNode& n, const String& s) {
  return lay_out_string(n, s, kWide, false);
}

TextLayoutPtr lay_out_text(const UiNode& n, double width) {
  return lay_out_string(n, n.text, width, n.multiline);
}

// Reuse is decided by width alone, so a change of text or font must also drop the cached layout.
// Single-line text does not depend on x. Wrapped text laid at 200 with a longest line of 150
// serves 150 to 200: its lines still fit, and a smaller limit pulls no word up. Balanced breaks
// belong to one width.
TextLayoutPtr text_layout(UiNode& n, double x) {
  if (n.text_layout_cache) {
    const TextLayout& c = *n.text_layout_cache;
    bool reuse;
    if (!n.multiline)
      reuse = true;
    else if (n.balanced)
      reuse = std::fabs(x - n.text_layout_width) <= 0.01;
    else
      reuse = c.width <= x + 0.01 && x <= n.text_layout_width;
    if (reuse) return n.text_layout_cache;
  }
  TextLayoutPtr l = lay_out_text(n, x);
  // Clamping wins over balancing: a text cut to max_lines is not balanced afterwards.
  if (n.multiline && n.max_lines >= 1 && size_t(n.max_lines) < l->line_count()) {
    n.text_clamped = true;
    l = clamp_lines(n, l, x);
  } else {
    n.text_clamped = false;
    if (n.multiline && n.balanced) {
      const UiNode* np = &n;
      l = TextLayout::balanced(l, [np](double width) { return lay_out_text(*np, width); });
    }
  }
  n.text_layout_cache = l;
  n.text_layout_width = x;
  return l;
}

// The shortened result is not put in text_layout_cache, so a later, wider call starts again from
// the full line.
TextLayoutPtr fit_text(UiNode& n, const TextLayoutPtr& layout, double x) {
  if (layout->width <= x + 0.5) return layout;
  const UiNode* np = &n;
  return fit_shorter_or_ellipsize(n.text, layout, n.shorter_texts, x,
                                  [np](const String& s) { return lay_out_line(*np, s); });
}

TextLayoutPtr block_layout(UiNode& n, double width) {
  if (!n.block) return nullptr;
  if (n.block_layout_cache && n.block_layout_width == width) return n.block_layout_cache;
  const TextBlockContent& b = *n.block;
  n.block_layout_cache =
      layout_text_lines(b.text, b.size, b.weight, width, true, 0, b.line_height, 0, 0, 0);
  n.block_layout_width = width;
  return n.block_layout_cache;
}

double natural_text_width(UiNode& n) {
  if (n.kind == 7) {
    // Comparing the width with itself fails only for NaN, so a NaN width counts as not yet
    // measured. Remembering the number also spares block_layout's single cache slot, which
    // measuring at kWide overwrites.
    if (n.block && n.block_natural_for && *n.block_natural_for == *n.block &&
        n.block_natural_width == n.block_natural_width)
      return n.block_natural_width;
    TextLayoutPtr l = block_layout(n, kWide);
    n.block_natural_for = n.block;
    n.block_natural_width = l ? l->width : 0;
    return n.block_natural_width;
  }
  return text_layout(n, kWide)->width;
}

// Takes the last shorter text without comparing widths, so the list has to end with its narrowest
// entry.
double narrowest_text_width(UiNode& n) {
  if (n.kind == 1 && !n.shorter_texts.empty())
    return lay_out_line(n, n.shorter_texts.back())->width;
  return natural_text_width(n);
}

std::pair<double, double> measure_text_size(const String& text, double size, int32_t weight,
                                            double width, bool multiline, double a, double b) {
  TextLayoutPtr l = layout_text_lines(text, size, weight, width, multiline, 0, a, 0, b, 0);
  return {l->width, l->height};
}

void report_text_baselines(const TextLayout& block) {
  if (block.line_count() == 0) return;
  // Lines stand one line height apart from the top of the block.
  report_baselines(block.baseline, block.line_height / 2);
}

void report_box_baselines(const TextLayout& layout) {
  report_baselines(layout.baseline, layout.line_height / 2);
}

MeasuredSize measure_leaf(WindowTree& w, UiNode& n, double width, int32_t wm, double height,
                          int32_t hm) {
  double f = wm == 0 ? kWide : width;
  switch (n.kind) {
    case 1: {
      // Shorter texts are tried here only under a limit; with an exact width the reported width is
      // fixed anyway, and placing does the fitting.
      TextLayoutPtr l = text_layout(n, f);
      if (!n.multiline && wm == 2 && !n.shorter_texts.empty() && l->width > f + 0.5)
        l = fit_text(n, l, f);
      report_box_baselines(*l);
      return MeasuredSize{measured_width(n, *l, width, wm), l->height};
    }
    case 7: {
      // block_layout always wraps, so kWide is what keeps a block that is not multiline from
      // breaking at the limit.
      TextLayoutPtr l = block_layout(n, n.multiline ? f : kWide);
      if (!l) return MeasuredSize{0, 0};
      report_text_baselines(*l);
      return MeasuredSize{measured_width(n, *l, width, wm), l->height};
    }
    case 3: {
      String shown;
      if (w.field_display_text) w.field_display_text(n.key, shown);
      auto [tw, th] = measure_text_size(shown, n.font_size, n.font_weight, f, n.multiline,
                                        n.text_extra_a, n.text_extra_b);
      // A bounded field takes the full width even when its text is narrower; only the height
      // follows the text.
      return MeasuredSize{wm == 0 ? tw : width, th};
    }
    case 5:
      if (n.picture_measure) return n.picture_measure(width, wm, height, hm);
      return MeasuredSize{n.picture_width > 0 ? n.picture_width : 0,
                          n.picture_height > 0 ? n.picture_height : 0};
    default:
      return MeasuredSize{wm == 0 ? 0 : width, hm == 1 ? height : 0};
  }
}

}  // namespace ulra
