/*
 * Lays rich words for a node at a zoom and width, and measures them from that same layout. The
 * measuring functions build a block and pass through rich_words_layout, except for the natural
 * size of wrapping words, which is read directly from an unbounded layout.
 */
#include "words/rich_measure.h"

#include <algorithm>

#include "layout/layout_node.h"
#include "paint/measure_words.h"
#include "view/node.h"

namespace ulra {

TextBlock zoomed_block(const TextBlock& block, double zoom) {
  // A size of 0 or less also returns here, which keeps the division below from dividing by zero.
  if (zoom == 1 || !(block.size > 0)) return block;
  TextBlock z = block;
  // The ratio comes from the zoomed size, not from zoom itself: if 14 becomes 21, a line height of
  // 20 becomes 30.
  const double ratio = zoomed_size_if(zoom, block.size) / block.size;
  z.size = block.size * ratio;
  z.line_height = block.line_height * ratio;
  z.letter_spacing = block.letter_spacing * ratio;
  return z;
}

RichLayout rich_words_layout(const TextBlock& block, double width, double zoom) {
  RichLayout out;
  out.block = zoomed_block(block, zoom);
  // Words that do not wrap are laid unbounded and compared with width afterwards; a negative width
  // is unbounded for both kinds.
  const double W = block.wrap && width >= 0 ? width : 1e9;
  out.laid = TextBlock::laid_at(out.block, W);
  std::optional<TextBlock> shortened;
  if (!block.wrap && width >= 0 && out.laid->line_count() == 1 &&
      out.laid->natural_width > width + 0.5) {
    TextBlock one = out.block;
    one.max_lines = 1;
    shortened = TextBlock::with_ellipsis(one, *out.laid, width);
  } else if (block.wrap && block.max_lines > 0 &&
             out.laid->line_count() > static_cast<size_t>(block.max_lines)) {
    shortened = TextBlock::with_ellipsis(out.block, *out.laid, W);
  }
  if (shortened) {
    out.block = std::move(*shortened);
    // The cut must be worked out from the old layout before this replaces it.
    out.laid = TextBlock::laid_at(out.block, block.wrap ? W : 1e9);
    out.cut = true;
  }
  return out;
}

std::pair<double, double> measure_words(const TextBlock& block, double width, double zoom) {
  RichLayout r = rich_words_layout(block, width, zoom);
  const LaidWords& L = *r.laid;
  if (L.line_count() > 0) report_baselines(L.line_baselines[0], L.line_heights[0] / 2);
  double widest = 0;
  for (double w : L.line_widths) widest = std::max(widest, w);
  bool soft = false;
  if (block.wrap && width >= 0) {
    const ShapedRuns& s = L.runs();
    // The last line is left out, as it ends with the text and not at a break. At width 300, lines
    // of 280 and 120 measure 300 after a soft break but 280 after a hard one.
    for (size_t l = 0; l + 1 < L.line_count(); ++l) {
      const int32_t end = L.line_ends[l];
      if (end <= 0 || !s.hard_break_at(static_cast<size_t>(end - 1))) soft = true;
    }
  }
  return {soft ? width : widest, L.total_height};
}

TextLines text_lines_at_width(const std::vector<WordsRun>& runs, const TextLook& look, double width,
                              double zoom, bool raw) {
  TextLines out;
  out.block = TextBlock::for_node(runs, look, zoom, raw);
  // for_node was already given the zoom, so 1 here keeps it from being applied twice.
  RichLayout r = rich_words_layout(out.block, width, 1);
  out.laid = std::move(r.laid);
  out.ellipsised = r.cut;
  return out;
}

std::pair<double, double> measure_words_at(const std::vector<WordsRun>& runs, const TextLook& look,
                                           bool keep_breaks, double width, double zoom) {
  return measure_words(TextBlock::for_node(runs, look, zoom, keep_breaks), width, 1);
}

std::pair<double, double> measure_words_natural(const std::vector<WordsRun>& runs,
                                                const TextLook& look, double zoom) {
  if (look.wraps == 0) return measure_words_at(runs, look, false, -1, zoom);
  // Hard breaks still divide the lines here, but the line cap is not applied.
  LaidWordsPtr laid = TextBlock::laid_at(TextBlock::for_node(runs, look, zoom, false), 1e9);
  return {laid->natural_width, laid->total_height};
}

}  // namespace ulra
