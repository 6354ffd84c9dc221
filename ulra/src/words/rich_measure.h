#pragma once
// Rich words laid for a node the way they are drawn: at the width when they wrap, else on one
// line cut with an ellipsis when it does not fit, and cut to the line cap. Layout measures
// them with this same rule, so what is measured is what shows.
#include <memory>
#include <utility>

#include "words/laid_words.h"
#include "words/text_block.h"

namespace ulra {

// The block at a words zoom: its size, line height and letter spacing scaled as the plain
// words are (a zoom of exactly 1 leaves the block as it is).
TextBlock zoomed_block(const TextBlock& block, double zoom);

struct RichLayout {
  TextBlock block;  // the block laid: the ellipsis-cut one when it was cut
  LaidWordsPtr laid;
  bool cut{false};
};
RichLayout rich_words_layout(const TextBlock& block, double width, double zoom);

// (width, height) of rich words at a width (negative: unbounded): the offered width when they
// wrap and some line broke softly, else the widest line. Tells the layout their baselines.
std::pair<double, double> measure_words(const TextBlock& block, double width, double zoom);

// A words node's runs with its look, laid at a width by the rule above; `ellipsised` when the
// lines were cut. The block is the node's own, before any cut.
struct TextLines {
  TextBlock block;
  LaidWordsPtr laid;
  bool ellipsised{false};
};
TextLines text_lines_at_width(const std::vector<WordsRun>& runs, const TextLook& look, double width,
                              double zoom, bool raw);
// The measure of a words node for layout; `keep_breaks` keeps the line breaks of words that do
// not wrap.
std::pair<double, double> measure_words_at(const std::vector<WordsRun>& runs, const TextLook& look,
                                           bool keep_breaks, double width, double zoom);
// The node's size on unbounded lines.
std::pair<double, double> measure_words_natural(const std::vector<WordsRun>& runs,
                                                const TextLook& look, double zoom);

}  // namespace ulra
