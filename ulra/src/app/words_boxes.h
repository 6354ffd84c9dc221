#pragma once
// The selectable text boxes of the current tree, for the tree selection: collected only while
// a mouse-like pointer could start a selection, a selection runs, or a caller asks.
#include <functional>
#include <vector>

#include "input/selection.h"

namespace ulra {

struct WordsBoxHooks {
  std::function<bool()> pointer_is_mouse;
  std::function<bool()> selection_active;
  std::function<bool()> has_tree;
  std::function<void()> need_frame_for_focus;
  // One per placed node in walk order, with what decides whether it is a words box.
  struct Placed {
    SelectionWordsBox box;
    bool has_words = false;
    bool in_top_layer = false;
    bool selectable = false;  // its style lets its text be selected
  };
  std::function<std::vector<Placed>()> placed;
  std::function<std::vector<SelectionWordsBox>()> own_boxes;  // the input state's own
};
WordsBoxHooks& words_box_hooks();

std::vector<SelectionWordsBox> words_boxes(bool asked);
std::vector<SelectionWordsBox> all_words_boxes();

}  // namespace ulra
