/*
 * Turns a key press, together with the chords still pending before it, into a command and offers
 * that command to the view-tree nodes that answer it. Each tree's state sits in a table keyed by
 * the tree's address and holds its key map, the pending sequence and the records of its nodes by
 * slot. dispatch_key opens a tree event, drops a sequence begun under another focus, then lets
 * match try complete bindings, bindings declared by nodes and longer sequences, in that order.
 * run_command skips the bindings and goes straight to the handlers.
 */
#include "input/keymap.h"

#include <algorithm>

#include "paint/utilities.h"
#include "signals/graph.h"
#include "view/tree.h"
#include "window/startup_state.h"

namespace ulra {

namespace {

// Keyed by address, so a tree's state has to be dropped with forget_keymap_state before another
// tree can take the same address and inherit it.
std::unordered_map<const Tree*, std::unique_ptr<KeymapState>>& states() {
  static std::unordered_map<const Tree*, std::unique_ptr<KeymapState>> m;
  return m;
}

bool alive(const Tree& t, int32_t slot) {
  return slot >= 0 && static_cast<size_t>(slot) < t.nodes.size() && t.node(slot).alive;
}

// A record left by an earlier node in the same slot counts as absent: one of generation 3 gives
// null once the slot holds generation 4. A dead slot gives null too.
const NodeKeyEntry* valid_entry(Tree& tree, int32_t slot) {
  KeymapState& st = keymap_state(tree);
  auto it = st.entries.find(slot);
  if (it == st.entries.end() || !alive(tree, slot)) return nullptr;
  if (it->second.generation != tree.node(slot).generation) return nullptr;
  return &it->second;
}

bool tree_ready(const Tree& t) { return !t.nodes.empty() && t.node(0).alive; }

// Runs a step as one outside event of the tree at the event time; its answer comes back.
bool as_event(Tree& tree, double time_ms, const std::function<bool(double)>& step) {
  if (!tree_ready(tree)) return false;
  // A time_override of 0 or more replaces the event time, and the tree is then not settled first.
  double at = tree.time_override >= 0 ? tree.time_override : time_ms;
  if (tree.time_override < 0) tree.settle(at);
  bool result = false;
  tree.run_event(at, [&] { result = step(at); });
  return result;
}

}  // namespace

KeymapState& keymap_state(Tree& tree) {
  auto& m = states();
  auto it = m.find(&tree);
  if (it == m.end()) it = m.emplace(&tree, std::make_unique<KeymapState>()).first;
  return *it->second;
}

void forget_keymap_state(Tree& tree) { states().erase(&tree); }

const Keymap& global_keymap() {
  static const Keymap map = [] {
    Keymap k;
    // The default scroll keys by their key names; a name is the code the host sends for it.
    for (const ScrollKey& row : default_scroll_keys) {
      // The first code from 1 to 18 that carries the row's key name wins, so a row gets at most
      // one binding, and none if no code has its name.
      for (int32_t code = 1; code <= 18; ++code) {
        auto names = key_names_of(code);
        if (!names || names->second != row.key) continue;
        k.bindings.push_back(
            {{Chord{code, 0}}, std::string(row.command), When::not_of(When::key_of("Field"))});
        break;
      }
    }
    return k;
  }();
  return map;
}

// Recurses through the parts. With no parts, negate and all hold while any does not.
bool When::holds(const std::function<bool(const std::string&)>& context) const {
  switch (kind) {
    case always:
      return true;
    case key:
      return context(name);
    case negate:
      return parts.empty() || !parts[0].holds(context);
    case all:
      return std::all_of(parts.begin(), parts.end(),
                         [&](const When& w) { return w.holds(context); });
    case any:
      return std::any_of(parts.begin(), parts.end(),
                         [&](const When& w) { return w.holds(context); });
  }
  return false;
}

// A sequence counts as its own prefix: with A, B bound, typing A or A, B passes and A, B, C fails.
// match adds a length test where it needs strictly longer bindings.
bool is_prefix_of(const std::vector<Chord>& binding, const std::vector<Chord>& typed) {
  if (binding.size() < typed.size()) return false;
  return std::equal(typed.begin(), typed.end(), binding.begin());
}

// Extra names hold at every node. A name declared by a node holds there and at its descendants,
// since the walk climbs from the slot to the root.
bool context_key_holds(Tree& tree, int32_t slot, const std::vector<std::string>& extra,
                       const std::string& name) {
  if (std::find(extra.begin(), extra.end(), name) != extra.end()) return true;
  for (int32_t s = slot; alive(tree, s); s = tree.node(s).parent) {
    if (const NodeKeyEntry* e = valid_entry(tree, s)) {
      if (std::find(e->kept_keys.begin(), e->kept_keys.end(), name) != e->kept_keys.end() ||
          std::find(e->built_keys.begin(), e->built_keys.end(), name) != e->built_keys.end())
        return true;
    }
  }
  return false;
}

// The order is the priority in which nodes are offered a command: the focus chain from the inside
// out, then the remaining nodes with records. If root 0 has children 1 and 2, all with records,
// and the focus is on 1, the list is 1, 0, 2. Blocked nodes are left out of both parts.
std::vector<int32_t> key_nodes(Tree& tree, std::optional<NodeId> focus) {
  std::vector<int32_t> out;
  if (focus && tree.is_live(*focus)) {
    for (int32_t s = focus->slot; alive(tree, s); s = tree.node(s).parent) {
      if (valid_entry(tree, s) != nullptr && !tree.is_blocked(s)) out.push_back(s);
    }
  }
  if (!tree_ready(tree)) return out;
  KeymapState& st = keymap_state(tree);
  if (st.entries.empty()) return out;
  // Only the focus chain can already be listed: test against it alone.
  size_t chain = out.size();
  std::vector<int32_t> post;
  tree.collect_post_order(
      0, [&](int32_t s) { return st.entries.count(s) != 0; }, post);
  for (int32_t s : post) {
    if (std::find(out.begin(), out.begin() + static_cast<ptrdiff_t>(chain), s) !=
        out.begin() + static_cast<ptrdiff_t>(chain))
      continue;
    if (valid_entry(tree, s) == nullptr || tree.is_blocked(s)) continue;
    out.push_back(s);
  }
  return out;
}

// Returns copies, so a handler that edits its node's record does not disturb the loop in
// run_handlers. The enabled tests run untracked, so asking them subscribes nothing to the signals
// they read; a handler without a test counts as enabled.
std::vector<CommandHandler> command_targets(Tree& tree, int32_t slot, const std::string& command) {
  std::vector<CommandHandler> out;
  const NodeKeyEntry* e = valid_entry(tree, slot);
  if (e == nullptr) return out;
  const std::vector<CommandHandler>* lists[] = {&e->kept_commands, &e->built_commands};
  for (const auto* list : lists) {
    for (const CommandHandler& h : *list) {
      if (h.name != command) continue;
      if (h.enabled && !untracked([&] { return h.enabled(); })) continue;
      out.push_back(h);
    }
  }
  return out;
}

// With no sequence pending this does nothing, so the status stays as it was even after a one-chord
// command has run.
void reset_pending_keys(Tree& tree, KeyStatus status) {
  KeymapState& st = keymap_state(tree);
  if (st.pending.untracked().empty()) return;
  // Taken out and replaced before it is called, so a nested reset finds the empty function and
  // cannot cancel twice.
  std::function<void()> cancel = std::move(st.cancel_timeout);
  st.cancel_timeout = [] {};
  if (cancel) cancel();
  st.pending_focus.reset();
  batch([&] {
    st.pending.set({});
    st.status.set(std::move(status));
  });
}

void set_keymap(Tree& tree, Keymap keymap) {
  KeymapState& st = keymap_state(tree);
  // Setting an equal map keeps a half-typed sequence alive.
  if (st.keymap == keymap) return;
  st.keymap = std::move(keymap);
  reset_pending_keys(tree, KeyStatus{KeyStatus::keymap_changed, {}});
}

NodeKeyEntry& node_key_entry(Tree& tree, NodeId node) {
  NodeKeyEntry& e = keymap_state(tree).entries[node.slot];
  // A record from an earlier node in this slot is wiped whole, so its handlers and bindings cannot
  // pass to the new node.
  if (e.generation != node.generation) {
    e = NodeKeyEntry{};
    e.generation = node.generation;
  }
  return e;
}

namespace {

bool run_handlers(Tree& tree, int32_t slot, const std::string& command, const CommandEvent& ev) {
  for (const CommandHandler& h : command_targets(tree, slot, command)) {
    // A handler that declined may have removed the node; the copies still in the list must then
    // not run.
    if (!alive(tree, slot)) return false;
    if (h.handler && untracked([&] { return h.handler(ev); })) return true;
  }
  return false;
}

bool match(Tree& tree, const Chord& chord, double at, std::optional<NodeId> focus,
           const std::vector<std::string>& extra) {
  KeymapState& st = keymap_state(tree);
  std::vector<Chord> typed = st.pending.untracked();
  bool was_pending = !typed.empty();
  typed.push_back(chord);
  // The bindings each phase can use, found before the candidate nodes: most keys match
  // none, and then no node is visited at all. The order stays: map, node, binding.
  const Keymap* maps[] = {&st.keymap, &global_keymap()};
  std::vector<const KeyBinding*> exact[2], prefix;
  for (int m = 0; m < 2; ++m) {
    const std::vector<KeyBinding>& list = maps[m]->bindings;
    // Walked backwards so that the later of two bindings for the same chords is tried first:
    // matches at 0 and 3 are tried as 3, 0.
    for (size_t i = list.size(); i-- > 0;)
      if (list[i].keys == typed) exact[m].push_back(&list[i]);
  }
  for (const KeyBinding& b : st.keymap.bindings)
    if (b.keys.size() > typed.size() && is_prefix_of(b.keys, typed)) prefix.push_back(&b);
  bool node_maps = std::any_of(st.entries.begin(), st.entries.end(), [](const auto& e) {
    return !e.second.bindings.empty() || !e.second.added_bindings.empty();
  });
  std::vector<int32_t> nodes;
  if (!exact[0].empty() || !exact[1].empty() || !prefix.empty() || node_maps)
    nodes = key_nodes(tree, focus);
  auto holds_at = [&](const KeyBinding& b, int32_t slot) {
    return b.when.holds(
        [&](const std::string& name) { return context_key_holds(tree, slot, extra, name); });
  };
  // A complete binding goes before a longer one that starts alike. With A and A, B both bound, A
  // runs at once if a handler takes it, and the sequence stays open only if they decline.
  for (int m = 0; m < 2; ++m) {
    if (exact[m].empty()) continue;
    for (int32_t slot : nodes) {
      for (const KeyBinding* b : exact[m]) {
        if (!holds_at(*b, slot)) continue;
        if (run_handlers(tree, slot, b->command, CommandEvent{b->command, at, typed, false})) {
          reset_pending_keys(tree, KeyStatus{KeyStatus::ran, b->command});
          return true;
        }
      }
    }
  }
  // Then the bindings nodes declared: a node's own map applies while the focus is inside
  // it, nearest the focus first, and its command goes the usual way from the focus.
  for (int32_t slot : node_maps ? nodes : std::vector<int32_t>{}) {
    auto it = st.entries.find(slot);
    if (it == st.entries.end() || !alive(tree, slot) ||
        tree.node(slot).generation != it->second.generation)
      continue;
    // Without a focus this test is skipped and the map of each listed node applies. The focus is
    // checked on every round because a handler may have removed it.
    if (focus && (!tree.is_live(*focus) || !tree.is_inside(slot, focus->slot))) continue;
    // Copied, because a handler run below may edit the record that holds these bindings.
    std::vector<KeyBinding> own = it->second.bindings;
    own.insert(own.end(), it->second.added_bindings.begin(), it->second.added_bindings.end());
    for (const KeyBinding& b : own) {
      if (b.keys != typed || !holds_at(b, slot)) continue;
      for (int32_t target : nodes) {
        if (run_handlers(tree, target, b.command, CommandEvent{b.command, at, typed, false})) {
          reset_pending_keys(tree, KeyStatus{KeyStatus::ran, b.command});
          return true;
        }
      }
    }
  }
  for (int32_t slot : prefix.empty() ? std::vector<int32_t>{} : nodes) {
    for (const KeyBinding* b : prefix) {
      // The key is held back only where the finished sequence would find an enabled handler;
      // otherwise it would be swallowed for nothing.
      if (!holds_at(*b, slot) || command_targets(tree, slot, b->command).empty()) continue;
      // The first chord fixes the focus and the deadline, and later chords do not extend it: with
      // a timeout of 1000, a sequence begun at 5000 ends at 6000 even if a chord arrived at 5900.
      if (!was_pending) {
        st.pending_focus = focus;
        if (st.keymap.timeout_ms && tree_ready(tree)) {
          Tree* t = &tree;
          st.cancel_timeout = tree.root_view().at(at + *st.keymap.timeout_ms, [t] {
            reset_pending_keys(*t, KeyStatus{KeyStatus::timed_out, {}});
          });
        }
      }
      st.pending.set(typed);
      return true;
    }
  }
  if (!was_pending) return false;
  // Reached when nothing matched: this chord then cancels the sequence and is used up. With no
  // sequence pending it is handed on like other unmatched keys.
  if (chord == Chord{17, 0}) {
    reset_pending_keys(tree, KeyStatus{KeyStatus::escaped, {}});
    return true;
  }
  // The chord that broke the sequence gets a second try by itself. The reset has emptied pending,
  // so the nested call starts from one chord and does not recurse again.
  reset_pending_keys(tree, KeyStatus{KeyStatus::abandoned, {}});
  return match(tree, chord, at, focus, extra);
}

}  // namespace

bool dispatch_key(Tree& tree, int32_t code, int32_t mods, double time_ms,
                  std::optional<NodeId> focus, const std::vector<std::string>& extra) {
  return as_event(tree, time_ms, [&](double at) {
    KeymapState& st = keymap_state(tree);
    // A sequence belongs to the focus it began under. After a move, the key starts afresh instead
    // of finishing a command meant for another node.
    if (!st.pending.untracked().empty() && st.pending_focus != focus)
      reset_pending_keys(tree, KeyStatus{KeyStatus::focus_moved, {}});
    return match(tree, Chord{code, mods}, at, focus, extra);
  });
}

// The event carries no chords and has by_name set, so a handler can tell it from a key press. A
// pending sequence is left alone.
bool run_command(Tree& tree, const std::string& command, double time_ms,
                 std::optional<NodeId> focus) {
  return as_event(tree, time_ms, [&](double at) {
    for (int32_t slot : key_nodes(tree, focus)) {
      if (run_handlers(tree, slot, command, CommandEvent{command, at, {}, true})) return true;
    }
    return false;
  });
}

namespace {
int32_t offered_mods = 0;
}

int32_t offered_key_mods() { return offered_mods; }

namespace {
// The modifier bits stay readable for the handlers while the key is offered.
struct OfferedMods {
  // Initialized before the constructor body runs, so it holds the outer value; nested offers
  // restore each other in turn.
  int32_t before = offered_mods;
  explicit OfferedMods(int32_t mods) { offered_mods = mods; }
  ~OfferedMods() { offered_mods = before; }
};
}  // namespace

bool run_key_handlers(Tree& tree, int32_t code, int32_t mods, double time_ms, int32_t layer_floor,
                      std::optional<NodeId> focus) {
  OfferedMods offer(mods);
  return tree.run_key_event(key_event_kind::press, code, time_ms, layer_floor, focus) != 0;
}

void keymap_context(Tree& tree, NodeId node, bool clear, std::optional<std::string> context_key,
                    std::optional<std::pair<std::vector<Chord>, std::string>> binding) {
  if (!tree.is_live(node)) return;
  // node_key_entry would create a record here, and a record alone is enough to put the node in
  // key_nodes, so a bare clear stops early.
  if (!context_key && !binding) {
    KeymapState& st = keymap_state(tree);
    auto it = st.entries.find(node.slot);
    if (it == st.entries.end() || it->second.generation != node.generation) return;
  }
  NodeKeyEntry& e = node_key_entry(tree, node);
  if (clear) {
    e.built_keys.clear();
    e.added_bindings.clear();
  }
  if (context_key &&
      std::find(e.built_keys.begin(), e.built_keys.end(), *context_key) == e.built_keys.end())
    e.built_keys.push_back(std::move(*context_key));
  if (binding)
    e.added_bindings.push_back(
        KeyBinding{std::move(binding->first), std::move(binding->second), {}});
}

}  // namespace ulra
