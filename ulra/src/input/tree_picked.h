#pragma once
// What is picked in a view tree, as one value: the selected text, the pick scopes it spans,
// the node of its moving end and which commands a menu may offer for it. Words drawn in a view
// tree note the node and pick scope they were drawn in; the value is published in a signal.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "input/selection.h"
#include "signals/signal.h"
#include "view/tree.h"

namespace ulra {

struct PickScopeEntry {
  NodeId node;
  std::optional<NodeId> scope;  // the nearest registered pick scope around the node
};

// Insertion-ordered; past 512 entries the keys without a picked run are let go.
struct PickScopeMap {
  std::vector<std::pair<WordsKey, PickScopeEntry>> entries;
  const PickScopeEntry* find(const WordsKey& key) const;
};
constexpr size_t kPickScopeLimit = 512;

struct PickedWords {
  String text;
  std::vector<NodeId> scopes;  // distinct, in path order
  bool anchor_after_focus{false};
  NodeId focus_node;
  bool touch_mode{false};
  int32_t generation{0};
  bool operator==(const PickedWords&) const = default;
};

using MenuProvider = std::function<std::vector<String>(const PickedWords&)>;

// What builders register on a tree's nodes: pick scopes, menu providers and the focus end's
// marks, each read at the nearest registered node.
struct PickRegistry {
  std::vector<NodeId> scopes;
  std::vector<std::pair<NodeId, MenuProvider>> menus;
  std::vector<std::pair<NodeId, int32_t>> focus_marks;
};

PickScopeMap& pick_scope_map();
PickRegistry& pick_registry(Tree& tree);
Signal<std::optional<PickedWords>>& picked_words();

void register_pick_scope(View v);
void register_menu_provider(View v, MenuProvider provider);
void register_focus_mark(View v, int32_t value);

void note_pick_scope(const WordsKey& key, View v);

struct SortedRuns {
  std::vector<std::pair<WordsKey, PickedRun>> runs;
  WordsKey focus_key;
};
// The non-empty picked runs in path order; the focus key is the first run's when the anchor
// lies after the focus, else the last run's. None without a non-empty run.
std::optional<SortedRuns> picked_runs_sorted();
std::optional<PickedWords> picked_words_record();
void refresh_picked();
// The current picked words' menu: at most 8 names, none empty or with a line feed.
std::vector<String> picked_menu_items();
bool picked_focus_marked();

}  // namespace ulra
