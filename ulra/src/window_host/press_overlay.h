#pragma once
// Press overlays: after the window's normal paint, a node that is being pressed and has a
// press effect gets it painted over its box, faded by its press amount. A memo keeps the
// overlay paint's output: while nothing the paint read changed and its key is the same, the
// saved instances are put out again instead of painting.
#include <cstdint>
#include <optional>
#include <vector>

#include "signals/watch.h"
#include "view/tree.h"
#include "window/window_tree.h"

namespace ulra {

// A node's press effect: a wash of the colour over its box, with its corner radius.
View set_press_overlay(View v, uint32_t colour);
std::optional<uint32_t> press_overlay_of(NodeId node);

// The node a plain press is held on: the window's pointer dispatch notes it at the press and
// lets it go at the release; a change asks for a frame.
void note_held_press(std::optional<NodeId> node);
std::optional<NodeId> held_press();

// The press amount of a node: 1 while it holds the press, else 0.
double press_amount(const Tree& tree, NodeId node);
// The nodes that hold a press, in the tree's order.
std::vector<NodeId> pressed_nodes(const Tree& tree);

// One pressed overlay's output: the press, and the instance count before and after it.
struct PressedOverlayRange {
  NodeId node;
  int32_t before{0}, after{0};
  double x{0}, y{0};
};

struct OverlayKey {
  int32_t passes{0};
  int64_t counters{0};
  int32_t shifts{0};
  std::vector<int32_t> pressed;  // per pressed node: its key, its press serial, amount > 0.002
  int32_t mode{0};
  int32_t mouse{0};
  bool operator==(const OverlayKey&) const = default;
};

struct OverlayMemo {
  int32_t valid{0};
  int32_t stale{1};
  OverlayKey key;
  int32_t result{0};
  Watch watch;
  // The saved outputs: the instances the overlay paint pushed and their ranges.
  std::vector<double> numbers;
  std::vector<PressedOverlayRange> ranges;
};

struct OverlayState {
  int32_t generation{0};
  std::optional<NodeId> current_pressed;  // the press being painted
  std::vector<PressedOverlayRange> pressed_ranges;
  OverlayMemo memo;
  int32_t paints{0}, restores{0};  // counted for tests and the frame watch
  std::optional<NodeId> held;      // a plain press held on a node
};
OverlayState& overlay_state();

// The pressed-node list of the key: for each node holding a press its key, the second
// integer of its press record and 1 when its amount is above 0.002.
void pressed_overlay_key_list(const Tree& tree, std::vector<int32_t>& out);
void overlay_key_into(const WindowTree& window, const Tree& tree, OverlayKey& key);
// Whether the memo's key still holds: a paint pass that is kept must not keep an overlay
// that went or miss one that came.
bool overlay_key_holds(const WindowTree& window, const Tree& tree);

// Called by the window paint pass; answers the instance count before the overlays.
int32_t paint_overlays_memo(WindowTree& window, int32_t root, Tree& tree);
int32_t paint_overlays(WindowTree& window, int32_t root, Tree& tree);
void restore_overlay_outputs(WindowTree& window);
void overlay_memo_reset();
void overlay_memo_stale();

}  // namespace ulra
