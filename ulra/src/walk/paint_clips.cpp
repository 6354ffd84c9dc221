/*
 * Keeps, per window, the clip and position a record was last painted with, so that a later
 * question can be answered for where the record is laid now. note_paint_clip writes during a paint
 * and stamps both the entry and its table with the frame count. paint_clip_of accepts an entry
 * only while the two stamps agree, so entries of older frames need no clearing.
 */
#include "walk/paint_clips.h"

#include <vector>

#include "window/window_tree.h"

namespace ulra {

namespace {

struct PaintClip {
  std::array<double, 4> clip{0, 0, 0, 0};
  double x{0}, y{0};  // where the record was painted
  int32_t frame{-1};
};

// One table a window, told apart by the window's serial; a window seldom has company.
struct ClipTable {
  uint64_t serial{0};
  int32_t frame{-1};  // the last frame that painted
  std::vector<PaintClip> by_record;
};

std::vector<ClipTable>& tables() {
  static std::vector<ClipTable> all;
  return all;
}

ClipTable* table_of(const WindowTree& w, bool make) {
  static ClipTable* last = nullptr;
  if (last != nullptr && last->serial == w.serial) return last;
  for (ClipTable& t : tables())
    if (t.serial == w.serial) return last = &t;
  if (!make) return nullptr;
  // Tables of windows long gone make room first.
  if (tables().size() >= 8) tables().erase(tables().begin());
  // Adding a table may move the others in memory, so last is pointed anew at once.
  tables().push_back(ClipTable{w.serial, -1, {}});
  return last = &tables().back();
}

}  // namespace

void note_paint_clip(const WindowTree& w, int32_t index, const std::array<double, 4>& clip) {
  if (index < 0 || index >= w.node_count) return;
  ClipTable& t = *table_of(w, true);
  t.frame = w.frame_count;
  if (t.by_record.size() < static_cast<size_t>(w.node_count))
    t.by_record.resize(static_cast<size_t>(w.node_count));
  const UiNode& r = *w.nodes[static_cast<size_t>(index)];
  t.by_record[static_cast<size_t>(index)] = PaintClip{clip, r.x, r.y, w.frame_count};
}

std::optional<std::array<double, 4>> paint_clip_of(const WindowTree& w, int32_t index) {
  const ClipTable* t = table_of(w, false);
  if (t == nullptr || index < 0 || index >= w.node_count ||
      static_cast<size_t>(index) >= t->by_record.size())
    return std::nullopt;
  const PaintClip& c = t->by_record[static_cast<size_t>(index)];
  // With the table at frame 12, an entry from frame 11 gives none, and so does an unwritten slot
  // at -1.
  if (c.frame != t->frame || c.frame < 0) return std::nullopt;
  const UiNode& r = *w.nodes[static_cast<size_t>(index)];
  const double dx = r.x - c.x, dy = r.y - c.y;
  return std::array<double, 4>{c.clip[0] + dx, c.clip[1] + dy, c.clip[2] + dx, c.clip[3] + dy};
}

}  // namespace ulra
