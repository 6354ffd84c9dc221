#pragma once
// Small services of the current window's tree for the frame step, the input layer, the lint
// and app code: the post-layout passes in their fixed order, the window's next due time, node
// positions among siblings, keyboard scrolling of lists, blended overlay rectangles, the
// pointer leaving the window, and the touch-platform kind.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "style/theme.h"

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

// ---- the post-layout step ----
// Lays a root out at (x, y) in (w, h); the default places the window record there.
struct LayOutHooks {
  std::function<void(WindowTree&, int32_t slot, double x, double y, double w, double h)>
      lay_out_node;
};
LayOutHooks& lay_out_hooks();
void lay_out_node(WindowTree& window, int32_t slot, double x, double y, double w, double h);
// The main root, then every layer root, each at (0, 0) in the window's size; then the
// post-layout passes.
void lay_out_roots(WindowTree& window, int32_t main_root, double width, double height);

// ---- checks against settled geometry ----
// Text nodes placed with a scale: the node id and its slot in the view tree's node list.
struct ScaledTextNode {
  int32_t node = 0;
  int32_t slot = 0;
};
struct PlacedGeometry {
  double x = 0, y = 0, w = 0, h = 0, scale = 1;
  bool operator==(const PlacedGeometry&) const = default;
};
struct PlacedRun {
  double x = 0, y = 0, scale = 1;
};
// What the check reads of the current tree; without `has_tree` there is none.
struct SettleHooks {
  std::function<bool()> has_tree;
  std::function<int32_t()> tree_state_word;  // 0: the tree is between passes
  std::function<int32_t()> node_count;
  std::function<std::optional<PlacedRun>(int32_t slot)> placed_words;
  std::function<double(int32_t slot)> laid_height_factor;
  std::function<PlacedGeometry*(int32_t slot)> geometry;
  std::function<std::vector<int32_t>(int32_t slot)> children;
};
SettleHooks& settle_hooks();
// Per window: the scaled text nodes, and the factors the check put in force.
std::vector<ScaledTextNode>& scaled_text_nodes();
std::map<int32_t, double>& settle_scale_table();
// Runs check with every scaled text node and its subtree laid as its run shows it, then puts
// the geometry back.
void with_settled_geometry(const std::function<void()>& check);
template <class F>
auto with_settled_geometry_value(F check) -> decltype(check()) {
  std::optional<decltype(check())> out;
  with_settled_geometry([&] { out.emplace(check()); });
  return std::move(*out);
}

// ---- blended overlays ----
struct BlendedOverlay {
  int32_t scope = 0;
  std::vector<BlendEntry> blend;
  int32_t target = 0;
  double fraction = 0;
  // Builds the content into the new root, given the overlay's size.
  std::function<void(const BlendedOverlay&, double w, double h)> builder;
  // Puts the saved build context in place and answers what puts the old one back.
  std::function<std::function<void()>()> context;
};
struct OverlayHooks {
  std::function<std::optional<std::array<double, 4>>(int32_t slot)> rect_of;
  // A new root node of the overlay kind: its slot, or -1.
  std::function<int32_t(WindowTree&)> new_overlay_root;
  std::function<void(int32_t scope, const std::function<void()>& body)> in_scope;
};
OverlayHooks& overlay_hooks();
std::vector<BlendedOverlay>& blended_overlays();  // per window
void place_blended_overlays(WindowTree& window);

// ---- the window's shape ----
struct WindowShape {
  double corner_radius = 0;
  WindowTree* window = nullptr;
  double zoom = 1;
};
WindowShape window_shape();
// The window's shape as the theme resolves corner expressions against it.
CornerContext window_corner_context();

// ---- paint-pass members ----
// Registers the per-window tables (once); the reset empties them and the hooks.
void tree_services_install();
void tree_services_reset();

}  // namespace ulra
