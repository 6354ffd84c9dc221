#pragma once
// Small services of the current window's tree for the frame step, the input layer, the lint
// and app code: the post-layout passes in their fixed order, the window's next due time, node
// positions among siblings, keyboard scrolling of lists, blended overlay rectangles, the
// pointer leaving the window, and the touch-platform kind.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ulra {

struct WindowTree;
struct LaidRect;

// The post-layout passes of a tree pass, each optional, run by `run_post_layout` in this order.
struct PostLayoutPasses {
  std::function<void()> scroll_bars, sideways, watch_layout_reads, lint, access_descriptions,
      readback_left_out, selection_update, blended_overlays, lint_second, watch_paint_reads,
      words_watch, readback_value, sideways_second, reuse_checks;
};
PostLayoutPasses& post_layout_passes();
void run_post_layout();

// The tree's and the window's due times (-1 none): the window's when it is due first.
double next_due(double tree_due, double window_due);

int32_t child_position(const WindowTree& window, int32_t slot);
// From the node upwards, below the root: positions to compare document order by.
std::vector<int32_t> path_values(const WindowTree& window, int32_t slot);

// Keyboard scrolling of a virtual list, through its scroll operations.
struct ListKeyOps {
  std::function<bool(uint32_t list)> exists;
  std::function<void(uint32_t list, double by)> scroll_by;
  std::function<double(uint32_t list)> viewport;
  // Home (false) and End (true): anchor row, offset, resets and the at-end flag.
  std::function<void(uint32_t list, bool end)> jump;
  std::function<void(uint32_t list)> wheel_motion;
};
ListKeyOps& list_key_ops();
bool list_key(uint32_t list, int32_t key_code);

struct BlendEntry {
  int32_t slot = 0;
  double weight = 0;
};
std::optional<std::array<double, 4>> blend_rect(
    const std::vector<BlendEntry>& blend, int32_t target, double fraction,
    const std::function<std::optional<std::array<double, 4>>(int32_t slot)>& rect_of);

// The pointer left the window: forget its place and the hovered chain unless a press holds it.
void pointer_left(WindowTree& window, const std::function<void()>& refresh_selection_target);

int32_t touch_platform_kind(int32_t platform_kind);

}  // namespace ulra
