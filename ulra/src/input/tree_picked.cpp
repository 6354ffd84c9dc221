/*
 * Records where selected words were drawn and builds from that a single value describing the
 * selection. Drawing code calls `note_pick_scope`, which stores a node and its scope under the
 * words' key in a map shared by all trees. `picked_words_record` later joins the sorted runs with
 * that map, and `refresh_picked` publishes the result. The menu and focus mark queries build the
 * record afresh and then climb from its focus node to the nearest entry in the tree's registry.
 */
#include "input/tree_picked.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "signals/graph.h"
#include "view/node.h"
#include "view/node_state.h"
#include "window_host/window_host.h"

namespace ulra {

namespace {

// The generation check rejects an id whose slot now belongs to another node.
bool live(const Tree& t, NodeId id) {
  return id.slot >= 0 && id.slot < t.size() && t.node(id.slot).alive &&
         t.node(id.slot).generation == id.generation;
}

NodeId id_of(const Tree& t, int32_t slot) { return NodeId{slot, t.node(slot).generation}; }

// From the node up through its parents (64 steps at most), the first one `take` accepts.
template <class F>
std::optional<NodeId> nearest(const Tree& t, NodeId from, F take) {
  // Only the starting id is tested for life; the ids above it are built from the current
  // generation of each parent slot.
  if (!live(t, from)) return std::nullopt;
  int32_t slot = from.slot;
  for (int32_t steps = 0; slot >= 0 && steps < 64; ++steps) {
    NodeId id = id_of(t, slot);
    if (take(id)) return id;
    slot = t.node(slot).parent;
  }
  return std::nullopt;
}

// Finds the entry of the closest registered node, or null. The result points into `list`, so it
// must not be used after an entry is added or removed.
template <class List>
auto* nearest_entry(const Tree& t, NodeId from, List& list) {
  using Entry = typename List::value_type;
  Entry* got = nullptr;
  nearest(t, from, [&](NodeId id) {
    for (Entry& e : list)
      if (e.first == id) {
        got = &e;
        return true;
      }
    return false;
  });
  return got;
}

// Replaces the value of a node already listed, so a node has at most one entry and registering
// again takes effect.
template <class List, class V>
void put(List& list, NodeId id, V value) {
  for (auto& e : list)
    if (e.first == id) {
      e.second = std::move(value);
      return;
    }
  list.emplace_back(id, std::move(value));
}

Tree* tree_of(View v) {
  if (v.tree == nullptr || v.slot < 0 || v.slot >= v.tree->size()) return nullptr;
  return v.tree;
}

}  // namespace

// The pointer refers into `entries` and goes stale when the map grows or is trimmed.
const PickScopeEntry* PickScopeMap::find(const WordsKey& key) const {
  for (const auto& [k, e] : entries)
    if (k == key) return &e;
  return nullptr;
}

PickScopeMap& pick_scope_map() {
  static PickScopeMap map;
  return map;
}

// The registry hangs on the tree's extra record and is made on first ask, so even a plain lookup
// creates it.
PickRegistry& pick_registry(Tree& tree) {
  std::shared_ptr<PickRegistry>& r = tree_extra(tree).pick_registry;
  if (!r) r = std::make_shared<PickRegistry>();
  return *r;
}

Signal<std::optional<PickedWords>>& picked_words() {
  static Signal<std::optional<PickedWords>> signal{std::nullopt};
  return signal;
}

void register_pick_scope(View v) {
  Tree* t = tree_of(v);
  if (t == nullptr) return;
  PickRegistry& r = pick_registry(*t);
  NodeId id = v.id();
  if (std::find(r.scopes.begin(), r.scopes.end(), id) == r.scopes.end()) r.scopes.push_back(id);
}

void register_menu_provider(View v, MenuProvider provider) {
  if (Tree* t = tree_of(v)) put(pick_registry(*t).menus, v.id(), std::move(provider));
}
void register_focus_mark(View v, int32_t value) {
  if (Tree* t = tree_of(v)) put(pick_registry(*t).focus_marks, v.id(), value);
}

void note_pick_scope(const WordsKey& key, View v) {
  Tree* t = tree_of(v);
  if (t == nullptr) return;
  PickScopeEntry entry;
  entry.node = v.id();
  const PickRegistry& r = pick_registry(*t);
  // The scope is settled at this moment. One registered later on an ancestor shows up only when
  // the words are noted again.
  entry.scope = nearest(*t, v.id(), [&](NodeId id) {
    return std::find(r.scopes.begin(), r.scopes.end(), id) != r.scopes.end();
  });
  PickScopeMap& map = pick_scope_map();
  bool replaced = false;
  for (auto& [k, e] : map.entries)
    if (k == key) {
      e = entry;
      replaced = true;
      break;
    }
  // An update keeps the entry's position and cannot grow the map, so no trimming is needed.
  if (replaced) return;
  map.entries.emplace_back(key, entry);
  if (map.entries.size() <= kPickScopeLimit) return;
  const auto& picked = text_selection().picked;
  // The 513th key triggers the trim. If 3 keys have a picked run, only those 3 remain, and the new
  // entry goes too unless it is one of them. When all are picked, the map stays above the limit.
  std::erase_if(map.entries, [&](const auto& e) {
    return std::none_of(picked.begin(), picked.end(),
                        [&](const auto& p) { return p.first == e.first; });
  });
}

std::optional<SortedRuns> picked_runs_sorted() {
  const TextSelection& s = text_selection();
  SortedRuns out;
  for (const auto& run : s.picked)
    if (run.second.start < run.second.end) out.runs.push_back(run);
  if (out.runs.empty()) return std::nullopt;
  // Stable, so runs with equal paths keep the order they were picked in.
  std::stable_sort(out.runs.begin(), out.runs.end(), [](const auto& a, const auto& b) {
    return path_compare(a.second.path, b.second.path) < 0;
  });
  // The focus is the moving end. Dragging upward from run C to run A leaves the anchor after the
  // focus, so A, the front run, holds it.
  const bool after = selection_point_compare(s.anchor, s.focus) > 0;
  out.focus_key = after ? out.runs.front().first : out.runs.back().first;
  return out;
}

std::optional<PickedWords> picked_words_record() {
  const TextSelection& s = text_selection();
  // No record exists while the selection is still being made or lies outside the view tree.
  if (!selection_in_view_tree() || s.selecting) return std::nullopt;
  std::optional<SortedRuns> sorted = picked_runs_sorted();
  if (!sorted) return std::nullopt;
  const PickScopeMap& map = pick_scope_map();
  const PickScopeEntry* focus = map.find(sorted->focus_key);
  // Without a noted node for the focus run there is nothing to look menus up from, so the whole
  // record is given up.
  if (focus == nullptr) return std::nullopt;
  PickedWords w;
  for (const auto& run : sorted->runs) {
    const PickScopeEntry* e = map.find(run.first);
    // A run with no noted scope adds none, but does not spoil the record; `w.text` is taken from
    // the selection as a whole.
    if (e == nullptr || !e->scope) continue;
    if (std::find(w.scopes.begin(), w.scopes.end(), *e->scope) == w.scopes.end())
      w.scopes.push_back(*e->scope);
  }
  w.text = selected_text();
  w.anchor_after_focus = selection_point_compare(s.anchor, s.focus) > 0;
  w.focus_node = focus->node;
  w.touch_mode = s.touch_mode;
  w.generation = s.generation;
  return w;
}

void refresh_picked() { picked_words().set(picked_words_record()); }

std::vector<String> picked_menu_items() {
  std::vector<String> out;
  if (!text_selection().touch_mode) return out;
  std::optional<PickedWords> w = picked_words_record();
  Tree* tree = current_view_tree.get();
  // The noted node may have gone since its words were drawn, so it is tested before the registry
  // is searched.
  if (!w || tree == nullptr || !live(*tree, w->focus_node)) return out;
  PickRegistry& r = pick_registry(*tree);
  auto* provider = nearest_entry(*tree, w->focus_node, r.menus);
  if (provider == nullptr || !provider->second) return out;
  std::vector<String> names = untracked([&] { return provider->second(*w); });
  for (String& name : names) {
    // Rejected names do not use up the limit: of 10 names with 2 empty ones, the other 8 are
    // returned.
    if (name.empty() || name.find(u'\n') != String::npos) continue;
    out.push_back(std::move(name));
    if (out.size() == 8) break;
  }
  return out;
}

bool picked_focus_marked() {
  if (!text_selection().touch_mode) return false;
  std::optional<PickedWords> w = picked_words_record();
  Tree* tree = current_view_tree.get();
  if (!w || tree == nullptr) return false;
  auto* e = nearest_entry(*tree, w->focus_node, pick_registry(*tree).focus_marks);
  // Only the nearest mark counts, so a 0 on an inner node overrides a 1 further out.
  return e != nullptr && e->second == 1;
}

}  // namespace ulra
