#pragma once
// Hit regions of a frame without paint: the hit-only visit of a record and its subtree under
// the same clip and opacity rules as the paint, the scroll regions, and the regions of linked
// words.
#include <cstdint>
#include <unordered_map>

#include "window/window_tree.h"

namespace ulra {

void hit_visit(WindowTree& window, int32_t index, double opacity);
// The record's box cut to the clip joins the scroll regions under its id.
void note_scroll_region(WindowTree& window, const UiNode& record, double left, double top,
                        double right, double bottom);
// The regions of a rich-words record's linked runs: one id per stretch of runs sharing a target.
void hit_words(WindowTree& window, const UiNode& record);
void hit_word_rect(WindowTree& window, int32_t id, double left, double top, double right,
                   double bottom, double clip_left, double clip_top, double clip_right,
                   double clip_bottom);
// Drawn flags of linked words by id (per window).
std::unordered_map<int32_t, int32_t>& word_hit_flags();

}  // namespace ulra
