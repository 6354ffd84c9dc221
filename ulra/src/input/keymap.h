#pragma once
// Key maps: sequences of chords bound to command names under conditions on context keys, and
// the nodes of a view tree that answer commands by name. Each tree holds one key map of its
// own and consults the framework's global one; multi-key sequences stay pending between keys.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "signals/signal.h"
#include "view/node.h"

namespace ulra {

struct Tree;

struct Chord {
  int32_t code{0};
  int32_t mods{0};
  bool operator==(const Chord&) const = default;
};

struct When {
  enum Kind { always = 0, key = 1, negate = 2, all = 3, any = 4 } kind{always};
  std::string name;
  std::vector<When> parts;
  bool operator==(const When&) const = default;
  static When key_of(std::string n) { return When{key, std::move(n), {}}; }
  static When not_of(When w) { return When{negate, {}, {std::move(w)}}; }
  bool holds(const std::function<bool(const std::string&)>& context) const;
};

struct KeyBinding {
  std::vector<Chord> keys;
  std::string command;
  When when;
  bool operator==(const KeyBinding&) const = default;
};

struct Keymap {
  std::vector<KeyBinding> bindings;
  std::optional<double> timeout_ms;
  bool operator==(const Keymap&) const = default;
};

struct CommandEvent {
  std::string command;
  double time_ms{0};
  std::vector<Chord> keys;
  bool by_name{false};
};

struct CommandHandler {
  std::string name;
  std::function<bool(const CommandEvent&)> handler;
  std::function<bool()> enabled;
};

struct NodeKeyEntry {
  int32_t generation{0};
  std::vector<std::string> kept_keys, built_keys;
  std::vector<CommandHandler> kept_commands, built_commands;
  // Bindings the node declared, and those added to it while an island was built.
  std::vector<KeyBinding> bindings, added_bindings;
};

struct KeyStatus {
  enum Kind { idle, ran, abandoned, escaped, focus_moved, keymap_changed, timed_out } kind{idle};
  std::string command;
  bool operator==(const KeyStatus&) const = default;
};

struct KeymapState {
  Keymap keymap;
  std::unordered_map<int32_t, NodeKeyEntry> entries;
  Signal<std::vector<Chord>> pending{std::vector<Chord>{}};
  std::optional<NodeId> pending_focus;
  std::function<void()> cancel_timeout = [] {};
  Signal<KeyStatus> status{KeyStatus{}};
};

// The key-map state of a tree, made on first use and dropped with `forget_keymap_state`.
KeymapState& keymap_state(Tree& tree);
void forget_keymap_state(Tree& tree);
// The framework's six scrolling bindings, silent while a text field has the focus.
const Keymap& global_keymap();

bool is_prefix_of(const std::vector<Chord>& binding, const std::vector<Chord>& typed);
bool context_key_holds(Tree& tree, int32_t slot, const std::vector<std::string>& extra,
                       const std::string& name);
std::vector<int32_t> key_nodes(Tree& tree, std::optional<NodeId> focus);
std::vector<CommandHandler> command_targets(Tree& tree, int32_t slot, const std::string& command);
void reset_pending_keys(Tree& tree, KeyStatus status);
void set_keymap(Tree& tree, Keymap keymap);
// Registers a node's command handler or context key (kept across rebuilds).
NodeKeyEntry& node_key_entry(Tree& tree, NodeId node);

// Edits a node's key-map record: clear empties its context keys and added bindings, then the
// context key (once) and the binding (always applying) are added. With nothing to add, a
// node without a record of its own generation is left alone. A dead id does nothing.
void keymap_context(Tree& tree, NodeId node, bool clear, std::optional<std::string> context_key,
                    std::optional<std::pair<std::vector<Chord>, std::string>> binding);

bool dispatch_key(Tree& tree, int32_t code, int32_t mods, double time_ms,
                  std::optional<NodeId> focus, const std::vector<std::string>& extra);
bool run_command(Tree& tree, const std::string& command, double time_ms,
                 std::optional<NodeId> focus);
// Offers the key to the nodes' raw key handlers as one key event of the tree
// (`Tree::run_key_event`, the floor as its top layer); a floor of -2 or more keeps nodes in
// layers above it; with a focus only the focused node and its ancestors.
namespace key_event_kind {
constexpr int32_t press = 0;
}
bool run_key_handlers(Tree& tree, int32_t code, int32_t mods, double time_ms, int32_t layer_floor,
                      std::optional<NodeId> focus);
// The modifier bits of the key the raw handlers are being offered (0 outside an offer): the
// handlers take the code alone, and a handler that wants no chords reads them here.
int32_t offered_key_mods();

}  // namespace ulra
