#include "input/input_frame.h"

#include <utility>

#include "field/text_field.h"
#include "hostapi/facades.h"
#include "input/focus.h"
#include "input/input_window.h"
#include "input/selection.h"
#include "style/field_keys.h"

namespace ulra {

void InputFrame::start_frame() {
  InputWindow& in = input();
  in.frame_keys = std::move(in.pending_keys);
  in.pending_keys.clear();
}

void InputFrame::queue_key(int32_t code, int32_t modifiers, bool handled) {
  input().pending_keys.push_back(KeyPress{code, modifiers, handled});
}

void InputFrame::clear_pass() {
  WordsFrame& f = selection_window().words;
  f.words_off_stack.clear();
  f.boxes.clear();
}

bool focused_field_takes_key(int32_t code, int32_t modifiers) {
  if (!is_text_field(focus_id_live())) return false;
  if (undo_redo_command(code, modifiers, host_shortcut_platform()) != UndoCommand::none)
    return true;
  return code != key_code::escape && code != key_code::tab && code != 19 &&
         code <= key::LastCommand;
}

}  // namespace ulra
