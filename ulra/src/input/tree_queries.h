#pragma once
// What the window host asks of the view tree around a frame and an input: whether a node is
// open for input (live, not blocked, not parked), the node over all others, the press target
// grown towards small targets near the pointer, the focus requests that wait for their node,
// and the text field under the pointer.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "view/node.h"
#include "view/tree.h"

namespace ulra {

// -- Open for input --
// The id is live and, while the tree parks nodes, no node on its path to the root is parked.
bool live_not_parked(const Tree& t, NodeId id);
// The same for a slot: true below 0 and while the tree parks nothing.
bool slot_not_parked(const Tree& t, int32_t slot);
bool slot_open_for_input(const Tree& t, int32_t slot);
bool id_open_for_input(const Tree& t, NodeId id);

// -- Small targets near the pointer --
// A press target found near the point: its layer, its box in window terms and its target.
struct PressCandidate {
  int32_t layer{0};
  BoundsBox box;
  HitTarget target;
};
// Refines the plain hit test's target `found` (in layer `layer`, box `box`): a candidate of a
// higher layer smaller than `minimum` whose grown box holds the point wins, the nearest first.
// `hook_layer` is the layer from which a self-drawn target's hook decides.
HitTarget grow_press_target(Tree& t, HitTarget found, int32_t layer, const BoundsBox& box,
                            const std::vector<PressCandidate>& candidates, double x, double y,
                            double minimum, int32_t hook_layer);

// -- Focus requests --
// A field asks for the focus; the request waits until its node can take it.
void request_focus(int32_t id);
// The field's wish is withdrawn (its request is dropped at the next pass).
void withdraw_focus_request(int32_t id);
bool focus_requested(int32_t id);
// After a tree pass: the last request whose node can take the focus wins; requests of live
// parked nodes wait; the rest are dropped.
struct FocusRequestSources {
  // The view node behind a stable id (none: the tree no longer holds it).
  std::function<std::optional<NodeId>(int32_t id)> node_of;
  std::function<bool(NodeId)> can_take_focus;
  std::function<void(int32_t id)> focus;  // the window's focus step, ring kept
  std::function<void()> fields_changed;
};
void apply_focus_requests(Tree* tree, const FocusRequestSources& s);
std::vector<int32_t> pending_focus_requests();
void forget_focus_requests();

// -- Text under the pointer --
// The text field's id at the point when the window's scroll entry of that id holds it.
std::optional<int32_t> field_id_at(const std::optional<int32_t>& field, double x, double y);

}  // namespace ulra
