#pragma once
// A scroll box's part of the record walk: its content moved by its scroll offset while the
// children paint, its list's overscroll stretch and its edge fades on what the content
// pushed, and its rows handed to the retained-row painter.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace ulra {

struct WindowTree;

// What a scroll box's content looked like before its offset moved it: the records moved with
// their places, and the first instance the content pushes.
struct ScrollContent {
  std::vector<std::pair<int32_t, std::array<double, 2>>> moved;
  int32_t first{0};
};
// Moves the box's descendants by minus its scroll offset (nothing moves at offset 0).
ScrollContent begin_scroll_content(WindowTree& window, int32_t box);
// After the children: the list's overscroll stretch, the records put back where they were
// laid, and the edge fades on the instances the content pushed.
void end_scroll_content(WindowTree& window, int32_t box, const ScrollContent& content);

// One child of a scroll box: a made-list row goes through the retained-row painter, any
// other record through the walk.
void paint_scroll_child(WindowTree& window, int32_t box, int32_t child, double opacity);

}  // namespace ulra
