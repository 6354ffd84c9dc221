#pragma once
// Which old view (a window-tree island hosted by a view node) a press, a key or typed text
// belongs to: the old view's entry number, or -1 when it belongs to none. The host bridge
// notes the number with the input and bumps the matching input epoch.
#include <cstdint>

#include "window/pointer_kind.h"  // bump_input_epoch

namespace ulra {

struct WindowTree;

// `routed`: found the way presses are routed (exclusions, refinement); else the bare hit.
int32_t press_id_at(const WindowTree& window, double x, double y, bool routed);
// Keys that move between views or carry Ctrl or Meta belong to none; others to the focused
// field's old view.
int32_t key_press_id(int32_t code, int32_t modifiers);
int32_t field_press_id();
// A committed composition (kind 7) belongs to none.
int32_t text_press_id(int32_t kind);

}  // namespace ulra
