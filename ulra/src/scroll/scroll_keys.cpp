// Node command lists and the scroll commands of a box.
#include "scroll/scroll_keys.h"

#include <unordered_map>

#include "scroll/box_input.h"
#include "signals/graph.h"
#include "view/node_state.h"

namespace ulra {

namespace {

struct KeyTable {
  std::weak_ptr<TreeExtra> owner;
  std::unordered_map<int32_t, NodeKeys> records;
};

KeyTable& table_of(Tree& tree) {
  // Kept past the end of the process: trees that end at exit still run their gone lists.
  static auto* tables = new std::unordered_map<const Tree*, KeyTable>();
  tree_extra(tree);
  KeyTable& k = (*tables)[&tree];
  if (k.owner.lock() != tree.extra) {
    k = KeyTable{};
    k.owner = tree.extra;
  }
  return k;
}

bool is_scroll_box(Tree& tree, int32_t slot) {
  const auto& states = scroll_box_hooks(tree).states;
  auto it = states.find(slot);
  return it != states.end() && !it->second.expired();
}

}  // namespace

NodeKeys* node_keys(View v) {
  if (!node_alive(v)) return nullptr;
  KeyTable& k = table_of(*v.tree);
  auto it = k.records.find(v.slot);
  if (it != k.records.end() && it->second.generation == v.generation) return &it->second;
  NodeKeys& r = k.records[v.slot];
  r = NodeKeys{};
  r.generation = v.generation;
  Tree* tree = v.tree;
  const int32_t slot = v.slot, generation = v.generation;
  v.on_gone([tree, slot, generation] {
    KeyTable& t = table_of(*tree);
    auto e = t.records.find(slot);
    if (e != t.records.end() && e->second.generation == generation) t.records.erase(e);
  });
  return &r;
}

View add_command(View v, std::string name, std::function<bool(double)> handler,
                 std::function<bool()> when) {
  if (NodeKeys* r = node_keys(v)) {
    if (!when) when = [] { return true; };
    r->commands.push_back(Command{std::move(name), std::move(handler), std::move(when)});
  }
  return v;
}

void add_scroll_keys(View box, const std::shared_ptr<ScrollState>& state) {
  std::weak_ptr<ScrollState> weak = state;
  Tree* tree = box.tree;
  const int32_t slot = box.slot;
  for (const char* name : {"scroll.page_down", "scroll.page_up", "scroll.line_down",
                           "scroll.line_up", "scroll.top", "scroll.foot"}) {
    std::string n = name;
    add_command(
        box, n,
        [weak, box, n](double t) {
          std::shared_ptr<ScrollState> s = weak.lock();
          if (!s) return false;
          // Keys jump: an elastic box's fling stops first.
          if (s->elastic && s->stop_fling) s->stop_fling(box, t);
          return s->key_action(t, n);
        },
        [tree, slot] { return scroll_keys_enabled(*tree, slot); });
  }
}

bool run_node_command(View v, const std::string& name, double t) {
  if (!node_alive(v)) return false;
  KeyTable& k = table_of(*v.tree);
  auto it = k.records.find(v.slot);
  if (it == k.records.end() || it->second.generation != v.generation) return false;
  // Copied: a handler may add commands.
  const std::vector<Command> commands = it->second.commands;
  for (const Command& c : commands)
    if (c.name == name && c.when() && c.handler(t)) return true;
  return false;
}

bool scroll_keys_enabled(Tree& tree, int32_t slot) {
  if (slot < 0 || slot >= tree.size() || !tree.node(slot).alive) return false;
  const NodeId box{slot, tree.node(slot).generation};
  const NodeId focus = tree.focused;
  if (focus.slot >= 0) {
    if (tree.holds(box, focus)) return true;
    if (tree.is_live(focus)) {
      for (int32_t a = focus.slot; a >= 0; a = tree.node(a).parent)
        if (is_scroll_box(tree, a)) return false;
    }
  }
  std::optional<int32_t> under = untracked([&] { return scroll_box_under_pointer(tree); });
  return under && *under == slot;
}

std::optional<int32_t> scroll_box_under_pointer(Tree& tree) {
  if (!tree.pointer_known || tree.pointer_x < 0 || tree.pointer_y < 0) return std::nullopt;
  const double px = tree.pointer_x, py = tree.pointer_y, now = tree.now();
  int32_t candidate = -1;
  tree.each_placed_all(
      [&](int32_t s, const PaintedRecord& r, double x, double y, double, double scale) {
        const Node& n = tree.node(s);
        const bool handles = n.cold_read().drag_handler || n.cold_read().wheel_handler ||
                             n.cold_read().press_handler || n.cold_read().pointer_move_handler;
        if (!handles) return;
        if (tree.hit_box(s, r.width, r.height, x, y, scale, px, py, now, false)) candidate = s;
      });
  for (int32_t a = candidate; a >= 0; a = tree.node(a).parent)
    if (is_scroll_box(tree, a)) return a;
  return std::nullopt;
}

}  // namespace ulra
