#pragma once
// The word rules of finger selection and the short description of a window-tree record.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "input/selection.h"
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

// The words a finger picks from at a point: none over a record drawn with flag 4 (words off
// there); otherwise the box the pointer selection uses there.
std::optional<SelectionWordsBox> finger_words_at(double x, double y);

// Once a frame, for a finger: a press held 400 ms without moving, not dragging, not claimed
// by a long press, not on a handle, a back swipe or a text field, picks the word under it;
// before that, a frame is asked for at the press time + 400.
void finger_select_tick(double now);

// A finger tap on `target` (a window-tree id) clears an active selection that is not being
// dragged, unless the target was drawn with flag 4. True when it cleared.
bool tap_clears_selection(int32_t target);

// The edit menu a cross-node selection offers the host: {x, y, w, h, commands}, commands
// 2 | 8, with 64 when the picked words go along; none while nothing is picked, while a drag
// runs or without a drawn rectangle.
std::optional<std::array<double, 5>> selection_edit_menu();

// Once a frame after painting: the caret, the edit menu (the focused field's, else the
// selection's) and the text traits go to the host, each when it changed.
void push_field_reports();

// The record's words, else those of the first later record inside it that has words; line
// feeds become spaces, and more than 40 code units are cut (never inside a surrogate pair)
// with "…" appended.
String node_short_words(const WindowTree& w, int32_t index);

}  // namespace ulra
