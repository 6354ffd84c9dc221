#pragma once
// The highlight boxes of a selected text range: the laid rectangles of the range merged line
// by line, painted before the text with rounded outer corners where the range starts or ends.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "paint/instances.h"
#include "words/laid_words.h"

namespace ulra {

struct SelectionHighlight {
  int32_t first{0}, end{0};
  ColourWord fill{0};
  double radius{0};  // 0 or less: square boxes
  bool curved_start{false}, curved_end{false};
};

// Per window, keyed by the text's record key; filled by the laid-words upkeep each frame.
extern std::unordered_map<uint32_t, SelectionHighlight> selection_highlights;

struct TextSelection;
// Fills the table afresh from the window's picked range: one entry per picked text run, its
// outer ends curved where the range starts and ends.
void fill_selection_highlights(const TextSelection& selection, ColourWord fill, double radius);

// Rectangles that overlap the last box vertically join it; others start a new box.
std::vector<WordsRect> merge_selection_rects(const std::vector<WordsRect>& rects);
// Paints the boxes of one highlight at the text's origin (x, y).
void paint_selection_boxes(InstanceArray& out, const SelectionHighlight& h,
                           const std::vector<WordsRect>& rects, double x, double y, double opacity);
// The record's highlight, when it has one, over its laid words.
void paint_selection_boxes(InstanceArray& out, uint32_t record_key, const LaidWords& words,
                           double x, double y, double opacity);

}  // namespace ulra
