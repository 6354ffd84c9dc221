#include "app/stream_nodes.h"

#include <vector>

#include "app/windows.h"
#include "view/node_state.h"
#include "window/window_state.h"

namespace ulra {

namespace {

// The live window's streams by node; each window keeps its own (registered below).
StreamRegistry live_stream_registry;
bool g_streams_installed = false;

bool inside_list_row(const Tree& t, int32_t slot) {
  for (int32_t s = slot; s >= 0 && s < t.size(); s = t.node(s).parent)
    if (t.node(s).keyed_row) return true;
  return false;
}

// Another node of this Tree still showing the stream where it is placed keeps its claim: the
// two conflict. One that is gone, in a list row, marked out or in another Tree gives way.
void register_stream(View node, StreamSlot slot) {
  Tree& t = *node.tree;
  NodeId id = node.id();
  NodeId root{0, t.size() > 0 ? t.node(0).generation : -1};
  bool conflict = false;
  std::vector<NodeId> gone;
  for (const auto& [other, entry] : live_stream_registry.slots) {
    if (other == id || entry.stream != slot.stream) continue;
    if (entry.tree == &t && t.holds(root, other) && !inside_list_row(t, other.slot) &&
        !t.inside_marked(other.slot)) {
      conflict = true;
    } else {
      gone.push_back(other);
    }
  }
  for (const NodeId& other : gone) {
    live_stream_registry.slots.erase(other);
    ++live_stream_registry.stream_changes;
  }
  if (conflict)
    report_rule_at(node,
                   "stream: one stream given to two nodes of the tree's: a stream is drawn in "
                   "one place");
  ++live_stream_registry.stream_changes;
  live_stream_registry.slots[id] = std::move(slot);
}

}  // namespace

StreamRegistry& stream_registry() { return live_stream_registry; }

const StreamSlot* stream_slot_of(NodeId id) {
  auto it = live_stream_registry.slots.find(id);
  return it == live_stream_registry.slots.end() ? nullptr : &it->second;
}

View stream_node(View parent, StreamPtr stream, ImageFit fit, bool close_on_gone,
                 std::function<bool()> direct_draw, const char16_t* name,
                 const std::source_location& loc) {
  if (!direct_draw) direct_draw = [] { return false; };
  return parent.child(
      [&](View node) {
        // A node is built while its Tree's window is the current one: the registry in hand
        // is that window's.
        register_stream(node, StreamSlot{stream, fit, close_on_gone, direct_draw, node.tree});
        NodeId id = node.id();
        // The node may go while another window is live: its own window's registry forgets it.
        Tree* tree = node.tree;
        node.on_gone([id, tree] { run_in_tree_window(*tree, [id](Tree&) { stream_forget(id); }); });
      },
      name, false, loc);
}

View stream_node(View parent, StreamPtr stream, bool close_on_gone, const char16_t* name,
                 const std::source_location& loc) {
  return stream_node(parent, std::move(stream), ImageFit{4}, close_on_gone, nullptr, name, loc);
}

void stream_forget(NodeId id) {
  auto it = live_stream_registry.slots.find(id);
  if (it == live_stream_registry.slots.end()) return;
  StreamSlot slot = std::move(it->second);
  live_stream_registry.slots.erase(it);
  ++live_stream_registry.stream_changes;
  if (slot.close_on_gone && slot.stream) slot.stream->close();
}

void stream_nodes_install() {
  if (g_streams_installed) return;
  g_streams_installed = true;
  register_window_state(
      state_entry_new<StreamRegistry>(live_stream_registry, [] { return StreamRegistry{}; }));
}

}  // namespace ulra
