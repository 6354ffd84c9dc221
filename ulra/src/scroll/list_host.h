#pragma once
// What the window host does for its lists: each frame that makes (or puts back) a list's
// record stamps the list, gives it the platform's scroll feel and files it by its record, so
// that input arriving between frames finds the lists of the last frame.
#include <cstdint>

#include "scroll/fling_path.h"

namespace ulra {

struct ListState;
struct WindowTree;

// Platform kinds 1 and 2 have feels of their own; every other platform coasts. The density
// is the window's scale.
ScrollFeel platform_scroll_feel(const WindowTree& w, int32_t platform_kind);
// The list's record at `index` was made in this frame: stamped, filed, and given the feel of
// the host's platform.
void list_record_made(WindowTree& w, ListState& list, int32_t index);
// The list of the last frame filed with the window-tree record of that id, or at that record
// index; null when none.
ListState* list_by_id(WindowTree& w, int32_t id);
ListState* list_of_record(WindowTree& w, int32_t index);
// The list the "SCROLL" line follows: the last one filed; null when none is.
const ListState* traced_list(WindowTree& w);
// Drops the filed lists that are gone or were not made lately; empties what is kept for a
// window tree, which may be gone (only its address is used).
void prune_filed_lists(WindowTree& w);
void forget_filed_lists(const WindowTree* w);
// Tells the frame watch of the window's lists, so that a list that only scrolled within the
// rows it laid is shifted where it is and painted again instead of laid out.
void install_list_move_hooks();

}  // namespace ulra
