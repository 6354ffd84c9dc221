#pragma once
// Whether the focused field's caret lies under an open blocking layer, and the caret's
// per-paint check built on it.
#include <cstdint>

namespace ulra {

// True when the focus came back to `id` (the flag the focus step keeps with a returned focus)
// and an open, blocking layer that takes the focus on opening lies above it without holding
// it. Layers compare by their numbers: the id's own layer entry when it has one, else the
// layer of its view node in the current tree.
bool caret_covered(int32_t id);
// Asked as the focused field paints: true hides its caret; false lets the returned-focus flag
// go, so a later layer does not hide the caret of a field the user is typing in.
bool caret_update();

}  // namespace ulra
