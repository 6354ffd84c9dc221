#pragma once
// Focus across the view tree's layers: each open layer remembers who held the focus when it
// opened, and gives it back there when it closes (two layers closing at once hand back to
// the outermost); a layer that opens with a hint or an autofocus mark takes the focus; a
// focus request for a node not attached yet waits for a later structure fix-up.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "view/node.h"

namespace ulra {

struct Tree;
struct UiNode;
struct WindowTree;

struct ViewLayerEntry {
  NodeId node;
  int32_t return_id{0};
  std::optional<NodeId> return_node;
  int32_t open{1};
  int32_t layer_flag{0};
  std::optional<NodeId> anchor;
  std::optional<NodeId> anchor_entry;  // the node of the entry the anchor belongs to
};
struct OpenedLayer {
  NodeId node;
  std::optional<NodeId> hint;
};
struct FocusRequest {
  NodeId node;
  int32_t visible{0};
};

// A focus held inside an old view that was parked (or a layer's return into one): given back
// when the old view shows again.
struct FocusRestore {
  int32_t id{0};
  NodeId node;
  int32_t visible{0};
};

// Per-window state.
std::optional<FocusRestore>& window_focus_restore();
extern std::vector<ViewLayerEntry> view_layer_entries;
extern std::optional<FocusRequest> focus_request;
extern int32_t return_focus_visible;

// The view tree's side of these steps; each hook may be empty.
struct LayerFocusHooks {
  std::function<int32_t(Tree&, NodeId)> layer_flag_of;
  std::function<std::optional<NodeId>(Tree&, NodeId)> layer_anchor_of;
  std::function<bool(Tree&, NodeId)> can_take_focus;    // default: the node lives
  std::function<bool(Tree&, NodeId)> hit_mark_on_path;  // default: true
  std::function<bool(Tree&, NodeId)> focus_on_open;     // default: false
  // Focus given to a node through the tree (default: the window's focus step, returned).
  std::function<void(Tree&, NodeId, int32_t visible)> queue_focus;
};
LayerFocusHooks& layer_focus_hooks();

// The view node that stands for a window-tree id: none for 0, for a stable id of the view
// tree and for a stop owned by a layer record; else the id's record entry, the host of a stop
// with the id (this frame's, then the last frame's), then the node of the record keyed by it.
std::optional<NodeId> find_by_id(const WindowTree& w, int32_t id);
// The view node of a window id: the stable-id map, else `find_by_id`.
std::optional<NodeId> node_by_id(int32_t id);
// The focus check of a return id: 0, stable ids and ids that name no node pass; a node
// must be live and settled, and not under a parked node.
bool id_focus_ok(Tree& tree, int32_t id);
void on_layers_changed(Tree& tree, const std::vector<NodeId>& closed,
                       const std::vector<OpenedLayer>& opened);
void apply_focus_request();
// After a structure change: a focus inside a parked old view is dropped and kept to give
// back; it returns once the old view shows again, unless something else took the focus.
void park_focus(Tree& tree);
// A focus given to a node below an open layer: the first layer that would return the focus
// into the node's own layer returns it to `value` instead. True when a layer was told.
bool mark_holders(Tree& tree, NodeId node, int32_t value);
// Whether the focus lies in the node (a stop hosted inside it counts).
bool focus_inside(Tree& tree, NodeId node);
// Once a frame: a layer that wants the focus and holds it on its root passes it to its first
// candidate; its wish ends when the focus moved in, lies elsewhere, or the layer settled.
void focus_into_layers();

// The span (top, bottom) of the record keyed `key` below the record of `node`, as the window
// holds it when asked; `fallback` when it can no longer be found.
std::function<std::optional<std::pair<double, double>>()> placed_box_of(
    std::pair<double, double> fallback, NodeId node, int32_t key);
// The record search's filter: the record carries the id.
std::function<bool(const UiNode&)> layer_record_matches(int32_t id);

}  // namespace ulra
