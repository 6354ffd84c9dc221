#pragma once
// What an old view's records paint from, folded into one number, so that a paint kept for
// them can stand through a build that left them as they were.
#include <cstdint>

namespace ulra {

struct WindowTree;

// The records from `record` down: each one's slot, when it was made, its laid box, text,
// look, hit and scroll facts, and the scroll state of a list or box it holds. 0 when one of
// them paints from what the number cannot hold (a text field, a stream, a paint closure, a
// layered painter's record): such records are painted again after every build.
uint64_t records_paint_key(WindowTree& window, int32_t record);

}  // namespace ulra
