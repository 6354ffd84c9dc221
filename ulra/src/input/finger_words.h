#pragma once
// The word rules of finger selection and the short description of a window-tree record.
#include <cstdint>
#include <utility>

#include "text/text_engine.h"

namespace ulra {

struct WindowTree;

// White space for finger selection: tab, line feed, carriage return, space, U+3000.
bool is_word_space(const String& text, int32_t index);
// The word range around `index` with white space trimmed from both ends.
std::pair<int32_t, int32_t> word_span(const String& text, int32_t index);
// The word at `index`; on white space the nearest word to the left, else to the right; empty
// for empty or white-space-only text.
std::pair<int32_t, int32_t> finger_word_around(const String& text, int32_t index);

// Select all of the window's selection: every words box of the frame in the selection's
// layer is picked whole, from the first by node path to the last; false (nothing changed)
// without a selection or without such a box.
bool select_all_words();

// The record's words, else those of the first later record inside it that has words; line
// feeds become spaces, and more than 40 code units are cut (never inside a surrogate pair)
// with "…" appended.
String node_short_words(const WindowTree& w, int32_t index);

}  // namespace ulra
