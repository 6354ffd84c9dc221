#pragma once
// The note's cards: the saving card while the recorder writes the clip, the one-line message
// card, and the saved card with the clip's picture, title, size and its play, copy and folder
// buttons. The main window's save notice draws its card with the same body.
#include <functional>

#include "rovel/common/app_shell.h"
#include "rovel/model/note_request.h"
#include "view/tree.h"

namespace rovel {

struct NoteActions {
  std::function<void(const String& path)> play, copy, folder;
  std::function<void()> close;
};

// The message card (empty path) or the saved card. With `detail` the saved card takes the
// height it needs: its title may take two lines, and a non-empty detail shows below the
// picture.
void note_card_body(ulra::View parent, std::function<String()> text, const String& path,
                    std::function<void()> play, std::function<void()> folder,
                    std::function<void()> close, bool warn, const String& icon,
                    std::function<void()> copy = {}, std::function<String()> detail = {});
void note_saving_card(ulra::View parent, std::function<String()> text, std::function<void()> close);
// The cards of one request, by its mode; an unknown mode shows nothing.
void note_cards(ulra::View parent, const NoteRequest& request, const NoteActions& actions);

// The pulse of the saving card's dot: between 0.55 and 1 over 1400 ms, a steady 0.8 with
// reduced motion.
double saving_dot_alpha(double t_ms, bool reduced);
// The copy button's label for the clip.
String note_copy_label(const String& path);

}  // namespace rovel
