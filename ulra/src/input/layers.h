#pragma once
// Layers above the page (menus, popovers, sheets, dialogs): which are enabled, whether the
// focus lies inside one, closing by Escape and by presses outside, where the focus goes when
// one closes, and moving the focus into a layer that opens.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "input/input_window.h"

namespace ulra {

bool layer_closed(int32_t id);
bool node_enabled(const LayerEntry& e);
const LayerEntry* layer_entry(int32_t id);
bool blocked_by_ancestor(int32_t entry_id);
bool layer_within(int32_t entry_id, int32_t layer_id);
bool entry_within(int32_t entry_id, int32_t layer_id);
bool focus_in_layer(int32_t layer_id);
// The id of the layer that takes keys (the topmost enabled one at or above the floor that is
// modal or holds the focus), 0 when none.
int32_t layer_taking_keys(int32_t floor = -3);
bool layer_takes_focus(int32_t id);
int32_t layer_rank_of(int32_t entry_id);
int32_t tree_top_modal_layer();
// The topmost layer that is open, enabled and holds the focus (its place in the layer list,
// -1 when none), which traps the focus and the actions below it.
int32_t top_enabled_layer_index();
const LayerEntry* top_enabled_layer();
// A press at the point lands inside one of the layer's child boxes.
bool press_inside_layer(const LayerEntry& e, double x, double y);
// The layer holds the point for node `id`: with an anchor, the anchor itself or the anchor's
// hit region under the point; else the box of the layer's view while that view lives.
bool layer_contains_point(const WindowTree& w, const LayerEntry& e, int32_t id, double x, double y);
// Empties the pending layer changes; the window host calls it through its hook when the UI
// state is reset.
void clear_layer_maps();
// The focus ring shows and the focus lies inside the layer.
bool ring_in_layer(int32_t layer_id);
// The pointer lies over the laid box of a last-frame stop that belongs to the layer.
bool pointer_over_stop_in(int32_t layer_id);
// Reveal step of a build pass: the root's children, the layer entries and the stack being
// built, in layer order.
void order_layers();

// Escape keys close layers from the top: at most one per Escape. Answers the key layer.
int32_t escape_layers(std::vector<KeyPress>& keys);
void layer_upkeep();
// At once, on an Escape or a press, before the input is routed further.
void settle_layers();
void apply_layer_change(const std::vector<std::pair<int32_t, int32_t>>& changes, bool run_handlers);
void prune_layers();
// The top of the layer stack, when there is one, becomes the current layer.
void adopt_top_layer();
void focus_into_layer();
void layer_bookkeeping();

}  // namespace ulra
