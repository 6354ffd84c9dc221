/*
 * Gathers the text boxes a selection may cover, asking the hooks for the cheap conditions first
 * and walking the placed nodes only if those pass. A missing hook counts as "no" or as an empty
 * list.
 */
#include "app/words_boxes.h"

namespace ulra {

WordsBoxHooks& words_box_hooks() {
  static WordsBoxHooks h;
  return h;
}

std::vector<SelectionWordsBox> words_boxes(bool asked) {
  WordsBoxHooks& h = words_box_hooks();
  bool mouse = h.pointer_is_mouse && h.pointer_is_mouse();
  bool active = h.selection_active && h.selection_active();
  std::vector<SelectionWordsBox> out;
  // A touch pointer starts no selection by itself: nothing to offer until one runs.
  if (!mouse && !active && !asked) return out;
  if (!h.has_tree || !h.has_tree()) return out;
  if (h.need_frame_for_focus) h.need_frame_for_focus();
  if (!h.placed) return out;
  for (WordsBoxHooks::Placed& p : h.placed())
    if (p.has_words && p.box.scale > 0 && p.in_top_layer && p.selectable)
      out.push_back(std::move(p.box));
  return out;
}

std::vector<SelectionWordsBox> all_words_boxes() {
  WordsBoxHooks& h = words_box_hooks();
  // The input state's own boxes come first. The tree's are requested without asked, so an idle
  // touch pointer adds none.
  std::vector<SelectionWordsBox> out =
      h.own_boxes ? h.own_boxes() : std::vector<SelectionWordsBox>{};
  std::vector<SelectionWordsBox> more = words_boxes(false);
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  return out;
}

}  // namespace ulra
