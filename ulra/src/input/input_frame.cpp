/*
 * Hands queued keys over to the frame that starts, empties the selection's words lists before a
 * paint, and decides from a text field's entry kind and key bits whether it takes a key itself.
 */
#include "input/input_frame.h"

#include <utility>

#include "field/field_window.h"
#include "field/text_field.h"
#include "hostapi/facades.h"
#include "input/focus.h"
#include "input/input_window.h"
#include "input/selection.h"
#include "runtime/input.h"
#include "style/field_keys.h"

namespace ulra {

void InputFrame::start_frame() {
  InputWindow& in = input();
  in.frame_keys = std::move(in.pending_keys);
  // A moved-from vector has no promised content, so this clear is what keeps the same keys from
  // being delivered again next frame.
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

bool focused_field_takes_key(int32_t code) {
  const int32_t id = focus_id_live();
  FieldWindow* fields = input_routes().fields;
  const TextField* field = id != 0 && fields != nullptr ? fields->field(id) : nullptr;
  if (field == nullptr) return false;
  // A nonzero entry kind takes any code. With kind 0, Left needs the caret bit, while Tab reaches
  // the default and is refused.
  if (field->entry_kind != 0) return true;
  if (code == key_code::enter) return (field->key_bits & field_key_bit::enter) != 0;
  if (code == key_code::space) return (field->key_bits & field_key_bit::space) != 0;
  switch (code) {
    case key_code::left:
    case key_code::right:
    case key_code::up:
    case key_code::down:
    case key_code::home:
    case key_code::end:
    case key_code::page_up:
    case key_code::page_down:
      return (field->key_bits & field_key_bit::caret) != 0;
    default:
      return false;
  }
}

}  // namespace ulra
