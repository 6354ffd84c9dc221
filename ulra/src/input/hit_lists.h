#pragma once
// Point queries over the flat hit lists the last painted frame left on the window: drawn
// rectangles scanned from the top down, each judged against the rounded clip it was drawn
// under; resize grips yield to the scroll boxes beneath them; a touch press moves to a
// small target near the finger.
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "window/window_tree.h"

namespace ulra {

// Numbers per drawn item: rectangle (left, top, right, bottom) and clip entry (24).
constexpr size_t hit_rect_size = 4, hit_clip_size = 24;

// Cursor numbers of the drawn flags (bits 6 and up hold the cursor plus 1).
int32_t cursor_from_flags(int32_t flags);  // -1 when no cursor is set

// The lists one query reads, and the sets it honours. `main` says they are the window's
// last-frame lists (reachability and closing layers then count).
struct HitQuery {
  const std::vector<int32_t>* ids{nullptr};
  const std::vector<double>* rects{nullptr};
  const std::vector<double>* clips{nullptr};
  const std::vector<int32_t>* flags{nullptr};  // per item; none: looked up by id
  bool main{false};
  bool use_pass_through{false};
  int32_t from{0};
  const std::unordered_set<int32_t>* pass_through{nullptr};
  const std::unordered_set<int32_t>* skip{nullptr};
  const std::vector<WindowTree::ScrollBox>* scroll_entries{nullptr};
};

bool hit_corners_contain(const std::vector<double>& clips, size_t index, double x, double y);
int32_t hit_index_at(const HitQuery& q, double x, double y);
// `hit_index_at` over the window's last frame with its default sets.
int32_t hit_test_point(const WindowTree& w, double x, double y);
int32_t refine_press_target(const WindowTree& w, const HitQuery& q, int32_t index, double x,
                            double y);
int32_t hit_test_press(const WindowTree& w, int32_t index, double x, double y);
// The node id that takes a press at the point, 0 when none. With the window's own lists the
// clips, pass-through set and touch refinement apply; other lists are scanned bare.
int32_t press_target_at(const WindowTree& w, const std::vector<int32_t>& ids,
                        const std::vector<double>& rects, double x, double y);
// The smallest size a press target should have: 36 on desktop-form devices (or a window at
// least as wide as the set width), else 44.
double min_target_size();

// The window's query sets (kept per window; the default skip set grows with closing layers).
struct HitSets {
  std::unordered_set<int32_t> pass_through;
  std::unordered_set<int32_t> skip;
  std::unordered_set<int32_t> closing_layer_ids;
};
extern std::shared_ptr<HitSets> current_hit_sets;
HitSets& hit_sets();

}  // namespace ulra
