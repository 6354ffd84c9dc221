#pragma once
// Rich words laid for a node the way they are drawn: at the width when they wrap, else on one
// line cut with an ellipsis when it does not fit, and cut to the line cap. Layout measures
// them with this same rule, so what is measured is what shows.
#include <memory>
#include <utility>

#include "ui/words/laid_words.h"
#include "ui/words/text_block.h"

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
// wrap and some line broke softly, else the widest line.
std::pair<double, double> measure_words(const TextBlock& block, double width, double zoom);

}  // namespace ulra
