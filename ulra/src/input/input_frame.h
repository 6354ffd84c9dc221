#pragma once
// The window's keys of one frame: keys the window's own key handling did not route are queued
// between frames and handed to the focus pass at the start of the next tree pass, where Tab,
// Enter, Space, the arrows and Escape move the focus and close layers. The keys live on the
// window's input record, the words part on its selection record; these steps move them along.
#include <cstdint>

namespace ulra {

struct InputFrame {
  // At the start of each tree pass: this frame's keys become the pending ones, in order, and
  // nothing stays pending.
  static void start_frame();
  // A key for the focus pass; `handled` when the focused text field takes it itself.
  static void queue_key(int32_t code, int32_t modifiers, bool handled);
  // Before each build pass paints: the words-off stack and this paint's words boxes start
  // empty.
  static void clear_pass();
};

// Whether the focused text field takes a key itself, so the focus pass and the scroll keys
// leave it alone: by its entry kind and key bits (see `TextField::key_bits`); false without a
// live focused field.
bool focused_field_takes_key(int32_t code);

}  // namespace ulra
