#pragma once
// The window's one focused id as the window host sees it: whether the chain of layers that
// hand the focus back reaches an id, which layer record owns a stop, accessibility actions
// delivered to view nodes, and the focus ring painted around a laid box.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "paint/instances.h"
#include "view/node.h"
#include "window/window_tree.h"

namespace ulra {

struct Theme;
struct Tree;

// The ring of a laid box; a negative width takes the theme's ring, an offset of 0 the
// theme's offset.
struct FocusRing {
  double width{-1};
  double offset{0};
  ColourWord colour{0};
};
struct FocusRingBox {
  std::optional<ColourWord> placeholder;  // the box shows a placeholder
  FocusRing ring;
  double w{0}, h{0};
  double radius{0};
  std::optional<std::array<double, 4>>
      corner_radii;  // top left, top right, bottom right, bottom left
};

// Pushes the ring instance around the box at (x, y) (device px); -1 when nothing is painted.
int32_t paint_focus_ring(InstanceArray& out, const Theme& theme, const FocusRingBox& box, double x,
                         double y, double opacity, double scale);

// The id to which an open layer hands the focus back from c (none: the chain ends).
extern std::function<std::optional<int32_t>(int32_t c)> layer_return_for;
// Whether the chain of return ids from the focus reaches id (at most 16 steps).
bool focus_chain_reaches(const WindowTree& w, int32_t id);
// The layer record that owns the stop id: this frame's stops first, then the last frame's.
int32_t stop_owner_of(int32_t id);

// Node questions on the current view tree; a missing tree or node counts as usable.
// Live, in the top layer and not inert.
bool node_usable_now(std::optional<NodeId> node);
// Usable now, or live and not inert under a modal root that lets its lower layers be used.
bool usable_in_current_tree(std::optional<NodeId> node);
// Live and in the top modal layer.
bool node_in_current_tree(std::optional<NodeId> node);
// The layer of the id's view node, -3 when it has none or there is no tree.
int32_t layer_of_view_id(int32_t id);
// Whether the modal root on top lets the layers under it be used (its second flag).
extern std::function<bool(Tree&)> modal_root_lets_below;

// The view tree's open layers: its modal roots that live and are not leaving, in the order
// they were marked.
std::vector<NodeId> open_view_layers(const Tree& tree);
// Once a frame: the layers that opened or closed since the last call are told to the focus
// return, so a closing layer gives the focus back to whoever held it when it opened. The
// ring comes back as it shows now.
void follow_view_layers(Tree& tree);

// Accessibility actions on view nodes.
namespace access_action {
constexpr int32_t activate = 0, increment = 1, decrement = 2, expand = 3, collapse = 4, dismiss = 5,
                  focus = 6, set_text = 7;
}
struct ViewActionHooks {
  // A step by +1 or -1 for a node without a step handler of its own (true: it took it), and
  // the node's text set.
  std::function<bool(Tree&, NodeId, int32_t delta)> step;
  std::function<void(Tree&, NodeId, const std::u16string&)> set_text;
};
ViewActionHooks& view_action_hooks();
// The layer number of the window's top enabled layer; -2 when none is open.
int32_t top_enabled_layer_number();
// True when the view tree handled the id: the action ran on a node not below the top enabled
// layer, or the id names a view node that is gone. False when the node is under that layer
// (the action is refused) or the id is the window tree's own.
bool deliver_view_action(int32_t id, int32_t action, const std::u16string& text = {});

}  // namespace ulra
