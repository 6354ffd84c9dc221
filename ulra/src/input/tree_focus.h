#pragma once
// The view tree's own copy of the keyboard focus. The window's focus is the master: the
// window host hands it over with `try_focus` or clears it. Here live the per-node focus
// facts the node record does not carry (activation keys, focus groups, reachable signals),
// the predicates that decide who may take the focus, keys or an activation, the tab
// candidates, the focus that goes with a removed subtree and comes back to a node shown
// again, and the hooks through which the tree talks back to the window host.
//
// The focused node and its kind are the tree's own (`Tree::focused`, the tree's focus kind),
// and the has-focus and focus-look signals are the node's focus signals; everything else
// is kept per tree here, made on first use and dropped with `forget_tree_focus`.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "signals/signal.h"
#include "view/node.h"

namespace ulra {

struct Tree;
struct TreeExtra;
struct TreeAccessRecord;

// A node that claims the focus (the view tree fills the record beyond the node).
struct FocusClaim {
  NodeId node;
  std::shared_ptr<void> record;
};

// One element of `tab_candidates`.
struct TabCandidate {
  NodeId node;
  bool focus_group{false};
  int32_t activation_keys{0};
  bool operator==(const TabCandidate&) const = default;
};

// Activation keys: 1 Enter, 2 Space.
namespace activation_key {
constexpr int32_t enter = 1, space = 2, both = 3;
}

// A node's focus facts beyond the node record, for one life of its slot.
struct NodeFocusFacts {
  int32_t generation{-1};
  int32_t activation_keys{activation_key::both};
  bool focus_group{false};
  std::optional<Signal<int32_t>> reachable;
};

struct TreeFocusState {
  std::weak_ptr<TreeExtra> owner;  // the tree this state was made for
  std::optional<int64_t> focus_key;
  int32_t focus_key_changes{0};
  std::optional<std::pair<NodeId, int32_t>> focus_to_restore;
  std::function<void(NodeId)> focus_lost_hook;
  std::function<void(NodeId, int32_t)> focus_request_hook;
  std::function<void()> structure_hook;
  std::function<void(const std::vector<NodeId>&, const std::vector<FocusClaim>&)> focus_notes_hook;
  std::vector<NodeId> focus_note_nodes;
  std::vector<FocusClaim> focus_claims;
  std::vector<int32_t> reachable_slots;
  std::vector<int32_t> reachable_dirty;
  bool reachable_full{false};
  int32_t layer_stamp_seen{-2};
  std::map<int32_t, NodeFocusFacts> facts;  // by slot
  // Modal roots whose mark lets a node under them take the focus.
  std::vector<NodeId> modal_focus_marks;
  // The key a slot carries in keyed building; none when it carries none.
  std::function<std::optional<int64_t>(int32_t slot)> slot_key;
  // The index path of a slot from the root (none when it has none).
  std::function<std::optional<std::vector<int32_t>>(int32_t slot)> index_path;
  // Visits counted by the reachable walks.
  int64_t reachable_visits{0};
};

TreeFocusState& tree_focus(Tree& t);
void forget_tree_focus(Tree& t);
// The node's facts, made with the defaults for its current life.
NodeFocusFacts* node_focus_facts(Tree& t, NodeId id);
void set_activation_keys(Tree& t, NodeId id, int32_t keys);
void set_focus_group(Tree& t, NodeId id, bool on);
void set_modal_focus_mark(Tree& t, NodeId root, bool on);

// -- Predicates (false for a dead id) --
bool can_take_focus(Tree& t, NodeId id);
bool can_focus_now(Tree& t, NodeId id);
bool takes_keys(Tree& t, NodeId id);
bool marked_out(Tree& t, NodeId id);

// -- Accessors --
bool focusable_flag(Tree& t, NodeId id);
int32_t activation_keys_of(Tree& t, NodeId id);
std::pair<std::optional<NodeId>, int32_t> focus_snapshot(Tree& t);
// Tracked read of the node's reachable signal (made on first ask): 1 while the focus can
// reach the node.
int32_t reachable(Tree& t, NodeId id);

// -- Setters --
void keep_focus_to_restore(Tree& t, NodeId id, int32_t kind);
void clear_focus_to_restore(Tree& t);
void set_focus_request_hook(Tree& t, std::function<void(NodeId, int32_t)> hook);
void set_focus_lost_hook(Tree& t, std::function<void(NodeId)> hook);
void set_focus_notes_hook(
    Tree& t, std::function<void(const std::vector<NodeId>&, const std::vector<FocusClaim>&)> hook);
void set_structure_hook(Tree& t, std::function<void()> hook);

// -- Operations --
// Moves the tree's focus (none clears it) with the kind it came with.
void set_tree_focus(Tree& t, std::optional<NodeId> target, int32_t kind);
// The window host's hand-over: refused (nothing changes) when the node cannot take it.
bool try_focus(Tree& t, std::optional<NodeId> target, int32_t kind);
// The focus goes when its node or an ancestor at `slot` goes.
void drop_focus_under(Tree& t, int32_t slot);
// A node that was marked out keeps its focus to restore; once it can take the focus again
// while the tree has none, the focus goes back to it.
void mark_out_focus(Tree& t, int32_t slot);
void restore_focus(Tree& t);
std::vector<TabCandidate> tab_candidates(Tree& t);
// What Enter or Space runs on a focused node: its key activation, else what a press runs.
std::function<void()> key_activation_of(Tree& t, NodeId node);
bool activate_by_key(Tree& t, NodeId node, double time_ms);
// Structure changes say which slot changed (-1: unknown); the structure pass then refreshes.
void note_focus_structure_change(Tree& t, int32_t slot);
void refresh_reachable(Tree& t);
void refresh_reachable_batched(Tree& t);
void note_focus_node(Tree& t, NodeId id);
void claim_focus_of(Tree& t, FocusClaim claim);
void flush_focus_notes(Tree& t);

}  // namespace ulra
