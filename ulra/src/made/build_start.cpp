// The start of a window tree's build with made records given back first, the driver names
// of records, which records show something, and the pointer's last point.
#include <unordered_map>

#include "made/made.h"
#include "made/made_parts.h"
#include "window_layout/layout_pass.h"

namespace ulra {

namespace {

struct NameRecord {
  uint32_t key{0};  // the record's key when it was named: a record keyed anew is unnamed
  String name;
  std::vector<std::pair<String, String>> extra;
};
std::unordered_map<const UiNode*, NameRecord>& record_names() {
  static std::unordered_map<const UiNode*, NameRecord> m;
  return m;
}

}  // namespace

void set_record_name(const UiNode* record, String name,
                     std::vector<std::pair<String, String>> extra) {
  if (record == nullptr) return;
  record_names()[record] = NameRecord{record->key, std::move(name), std::move(extra)};
}

MadeNames& made_names() {
  static MadeNames n;
  return n;
}

void register_names(WindowTree& tree, int32_t from, int32_t to) {
  MadeNames& names = made_names();
  auto& table = record_names();
  for (int32_t i = std::max(from, 0); i < to && static_cast<size_t>(i) < tree.nodes.size(); ++i) {
    const UiNode* n = tree.nodes[static_cast<size_t>(i)].get();
    auto it = table.find(n);
    if (it == table.end() || it->second.key != n->key || it->second.name.empty()) continue;
    const NameRecord& r = it->second;
    int32_t count = ++names.counts[r.name];
    String driver = r.name + u'\x01';
    if (n->key_id != 0) {
      std::string id = "#" + std::to_string(n->key_id);
      driver += String(id.begin(), id.end());
    } else {
      std::string c = std::to_string(count);
      driver += String(c.begin(), c.end());
    }
    names.names[driver] = i;
    for (const auto& [name, value] : r.extra) {
      (void)value;
      names.names[name] = i;
    }
  }
}

int32_t begin_build(WindowTree& tree, double width, double height,
                    const std::function<void()>& root_builder) {
  // The key index holds last frame's records (and sets the record mark) before the made
  // records take theirs back.
  index_records_by_key();
  give_back_made(tree);
  made_parts_release_records(tree);
  made_names().names.clear();
  made_names().counts.clear();
  tree.node_count = 0;
  tree.open_parent = -1;
  tree.key_seed = 17;
  tree.key_seed_stack.clear();
  tree.wrap_depth = 0;
  tree.scope_lock = 0;
  tree.layer_count = 0;
  tree.layer_roots.clear();
  int32_t root = tree.push_node(0);
  tree.node(root).width = width;
  tree.node(root).height = height;
  if (root_builder) with_scope(root, root_builder);
  note_rewritten_records(tree);
  return root;
}

bool is_inside(const WindowTree& tree, int32_t index, int32_t ancestor) {
  // Bounded by the list's length, so a broken parent link cannot loop.
  for (int32_t i = index, steps = 0; i >= 0 && steps <= tree.node_count; ++steps) {
    if (i == ancestor) return true;
    if (static_cast<size_t>(i) >= tree.nodes.size()) return false;
    i = tree.nodes[static_cast<size_t>(i)]->parent;
  }
  return false;
}

std::vector<bool> shown_mask(const WindowTree& tree) {
  std::vector<bool> shown(static_cast<size_t>(tree.node_count), false);
  for (int32_t i = tree.node_count - 1; i >= 0; --i) {
    const UiNode& n = *tree.nodes[static_cast<size_t>(i)];
    bool own = n.kind == 1 || n.kind == 3 || n.kind == 5 || n.kind == 6 || n.kind == 7 ||
               n.kind == 8 || !n.text.empty();
    if (!own) continue;
    for (int32_t a = i, steps = 0; a >= 0 && a < tree.node_count && steps <= tree.node_count;
         ++steps) {
      if (shown[static_cast<size_t>(a)] && a != i) break;
      shown[static_cast<size_t>(a)] = true;
      a = tree.nodes[static_cast<size_t>(a)]->parent;
    }
  }
  return shown;
}

}  // namespace ulra
