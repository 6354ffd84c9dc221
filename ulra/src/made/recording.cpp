// Recording a fill, the reason a subtree cannot be kept, and putting a kept subtree back.
#include <algorithm>

#include "made/made.h"

namespace ulra {

// A fill is bracketed by begin_recording, which notes counters, package snapshots and focus, and
// end_recording, which compares them with what holds afterwards. A changed counter, or a node that
// made_node_reason turns down, leaves a reason and the record is not keepable. A keepable record
// stores its links relative to its first node, so put_back_nodes can place it at another index.
// reapply_effects comes after that call, because it works out the shift from the start set there.
// Counter k and reason k belong together, so both arrays must keep the same order.
const std::array<const char*, kMadeCounters> made_counter_reasons = {
    "a layer opened",
    "a layer opened as laid out",
    "a cover",
    "a list's place read back",
    "a row read back",
    "words read back",
    "words' shape read back",
    "what shows across read back",
    "a move",
    "an action asked",
    "what it tells outside",
    "a shot",
    "what dismisses",
    "where the focus returns",
    "a list of its own",
    "a field of its own",
    "what it owns",
    "a focus group",
    "a cover",
    "a spring",
    "a native view",
    "a stream",
    "what is drawn over",
    "what is raised",
    "a scrim",
    "words to pick",
    "what a package keeps of it",
};

namespace {

// The position of "a list of its own" among the reasons; it has to move whenever entries before it
// are added or removed.
constexpr int32_t kListCounter = 14;
constexpr int32_t kPackageCounter = 26;

std::array<MadeCounter, kMadeCounters>& counters() {
  // The lists this window tree has: layers opened and what is told outside.
  static std::array<MadeCounter, kMadeCounters> c = [] {
    // An entry left empty counts as 0 both before and after a fill, so it gives no reason until
    // set_made_counter supplies a reader.
    std::array<MadeCounter, kMadeCounters> a;
    a[0] = [](const WindowTree& w) { return int64_t(w.layer_count); };
    a[10] = [](const WindowTree& w) { return int64_t(w.tells.size() + w.tells_late.size()); };
    a[kPackageCounter] = [](const WindowTree&) { return int64_t(made_state().package_changes); };
    return a;
  }();
  return c;
}

std::vector<MadePackageHook>& packages() {
  static std::vector<MadePackageHook> p;
  return p;
}

MadeRecord::Focus focus_of(const WindowTree& w) { return MadeRecord::Focus{w.focused_id}; }

}  // namespace

void set_made_counter(int32_t index, MadeCounter reader) {
  // The package counter keeps its built-in reader; an index outside the array is ignored.
  if (index < 0 || index >= kMadeCounters || index == kPackageCounter) return;
  counters()[static_cast<size_t>(index)] = std::move(reader);
}

void add_made_package_hook(MadePackageHook hook) { packages().push_back(std::move(hook)); }

MadeSnapshot begin_recording(WindowTree& tree, MadeRecord& r) {
  MadeSnapshot s;
  for (int32_t i = 0; i < kMadeCounters; ++i) {
    const MadeCounter& c = counters()[static_cast<size_t>(i)];
    s.counters[static_cast<size_t>(i)] = c ? c(tree) : 0;
  }
  // One value per hook in the order of registration, with 0 for a hook that takes no snapshot, so
  // end_recording can pair values and hooks by index.
  for (const MadePackageHook& h : packages()) s.packages.push_back(h.snapshot ? h.snapshot() : 0);
  // A fill appends to these lists, as add_fx does to offset_reruns; without the clearing, a
  // put-back would also run the effects of earlier fills.
  r.reruns.clear();
  r.offset_reruns.clear();
  r.built_inside.clear();
  r.laid_reads = r.info_reads = false;
  s.focus = focus_of(tree);
  return s;
}

// The first match in index order decides, and an empty answer means nothing was found. The first
// node may have its parent outside: with i = 10 and count = 3, node 10 under parent 4 passes, but
// node 12 under parent 4 is held elsewhere.
std::string made_node_reason(const WindowTree& tree, int32_t i, int32_t count, bool row) {
  for (int32_t k = i; k < i + count; ++k) {
    const UiNode& n = *tree.nodes[static_cast<size_t>(k)];
    if (k != i && (n.parent < i || n.parent >= i + count)) return "a node of it held elsewhere";
    if (n.kind == 2 && row) return "a list of its own";
    if (n.kind == 4 || n.scrolls) return "what scrolls in it";
    if (n.kind == 8) return "a native view";
    if (n.kind == 6) return "a reader's page";
  }
  return "";
}

void end_recording(WindowTree& tree, MadeRecord& r, int32_t i, const MadeSnapshot& before,
                   bool row) {
  MadeState& s = made_state();
  ++s.fills;
  if (row && r.row_has_mode()) ++s.mode_row_fills;
  if (s.log_fills && !s.drop_all) s.filled_keys.push_back(MadeKey{r.id, r.row});
  r.recorded_frame = tree.frame_count;
  r.recorded_time = tree.frame_ms;
  r.start = r.recorded_start = i;
  r.placed = true;
  // Everything appended since i belongs to the fill: with i = 40 and 47 nodes now, the count is 7.
  r.count = tree.node_count - i;
  r.children.clear();
  // Offsets are kept instead of indices, so a child that starts at 43 inside a record at 40 is
  // stored as 3 and can be found wherever the outer record goes.
  for (MadeRecord* c : r.built_inside) r.children.emplace_back(c, c->start - i);
  r.built_inside.clear();
  // What outside packages changed, to be done again when the record is put back.
  std::vector<std::function<void(WindowTree&, int32_t)>> changes;
  for (size_t k = 0; k < packages().size(); ++k) {
    const MadePackageHook& h = packages()[k];
    if (h.change) {
      // A hook added during the fill has no snapshot, so it is given 0.
      if (auto fn = h.change(tree, k < before.packages.size() ? before.packages[k] : 0)) {
        changes.push_back(std::move(fn));
      }
    }
  }
  WindowTree* t = &tree;
  for (auto& fn : changes) r.offset_reruns.push_back([t, fn](int32_t d) { fn(*t, d); });
  MadeRecord::Focus now = focus_of(tree);
  r.focus.reset();
  // Focus is kept only if the fill moved it; otherwise a put-back would overwrite a focus that was
  // set elsewhere.
  if (!(now == before.focus)) r.focus = now;
  r.reason.clear();
  for (int32_t k = 0; k < kMadeCounters && r.reason.empty(); ++k) {
    const MadeCounter& c = counters()[static_cast<size_t>(k)];
    int64_t after = c ? c(tree) : 0;
    if (after == before.counters[static_cast<size_t>(k)]) continue;
    if (k == kListCounter && !row) continue;  // a made node may hold lists, a row may not
    if (k == kPackageCounter && s.keeping_package)
      r.reason = *s.keeping_package;
    else
      r.reason = made_counter_reasons[static_cast<size_t>(k)];
  }
  if (r.reason.empty()) r.reason = made_node_reason(tree, i, r.count, row);
  r.keepable = r.reason.empty();
  r.links.clear();
  r.list_ids.clear();
  if (!r.keepable) return;
  // With i = 10 a child at 12 becomes 2, and put_back_nodes at 25 turns it into 27. Negative links
  // stay -1. The first node's parent may come out below zero, which does no harm because
  // put_back_nodes sets that parent itself.
  auto rel = [i](int32_t x) { return x < 0 ? -1 : x - i; };
  r.links.reserve(static_cast<size_t>(r.count));
  for (int32_t k = i; k < i + r.count; ++k) {
    const UiNode& n = *tree.nodes[static_cast<size_t>(k)];
    r.links.push_back(MadeRecord::Links{rel(n.parent), rel(n.first_child), rel(n.last_child),
                                        rel(n.next_sibling)});
    if (n.kind == 2) r.list_ids.push_back(n.key_id);
  }
}

namespace {

void place_stored(WindowTree& tree, MadeRecord& r, int32_t p) {
  r.nodes.resize(static_cast<size_t>(r.count));
  for (int32_t k = 0; k < r.count; ++k) {
    std::unique_ptr<UiNode>& stored = r.nodes[static_cast<size_t>(k)];
    // A place not stored yet gets a spare record, so the swap cannot leave a null in the tree.
    if (!stored) stored = take_free_record();
    size_t at = static_cast<size_t>(p + k);
    std::swap(stored, tree.nodes[at]);
    tree.nodes[at]->slot = p + k;
    stored->slot = -1;
  }
  MadeState& s = made_state();
  // Children go after the outer swap, because their ranges lie inside this one: their own records
  // must replace what that swap put there.
  for (auto& [child, offset] : r.children) {
    place_stored(tree, *child, p + offset);
    child->start = p + offset;
    child->frame = tree.frame_count;
    child->generation = s.generation;
    // Only the outermost record is marked as placed, by put_back_nodes; those inside it move along
    // with it.
    child->placed = false;
  }
}

}  // namespace

int32_t put_back_nodes(WindowTree& tree, MadeRecord& r, int32_t q) {
  int32_t p = tree.node_count;
  size_t end = static_cast<size_t>(p) + static_cast<size_t>(r.count);
  // place_stored indexes tree.nodes directly, so the room has to exist first. Records already
  // standing past node_count are reused.
  while (tree.nodes.size() < end) {
    tree.nodes.push_back(take_free_record());
    tree.nodes.back()->slot = static_cast<int32_t>(tree.nodes.size()) - 1;
  }
  place_stored(tree, r, p);
  auto abs = [p](int32_t x) { return x < 0 ? -1 : x + p; };
  for (int32_t k = 0; k < r.count && static_cast<size_t>(k) < r.links.size(); ++k) {
    UiNode& n = *tree.nodes[static_cast<size_t>(p + k)];
    const MadeRecord::Links& l = r.links[static_cast<size_t>(k)];
    n.parent = k == 0 ? q : abs(l.parent);
    n.first_child = abs(l.first_child);
    n.last_child = abs(l.last_child);
    n.next_sibling = abs(l.next_sibling);
  }
  // Joins the first node to q as its last child; with a negative q it stays without a parent.
  if (r.count > 0 && q >= 0) {
    UiNode& parent = tree.node(q);
    if (parent.first_child < 0)
      parent.first_child = p;
    else
      tree.node(parent.last_child).next_sibling = p;
    parent.last_child = p;
    // A positional first record took a number from its parent's counter when it was made.
    if (tree.nodes[static_cast<size_t>(p)]->positional) ++parent.child_counter;
  }
  tree.node_count = p + r.count;
  r.start = p;
  r.placed = true;
  return p;
}

void reapply_effects(WindowTree& tree, MadeRecord& r) {
  MadeState& s = made_state();
  // A record made at 10 and now at 25 gives d = 15, so an effect noted for index 12 is attached at
  // 27.
  int32_t d = r.start - r.recorded_start;
  for (const auto& fn : r.reruns) fn();
  for (const auto& fn : r.offset_reruns) fn(d);
  if (r.focus) tree.focused_id = r.focus->focused_id;
  register_names(tree, r.start, r.start + r.count);
  // The swaps brought other node objects into the tree, so each key must point at the object that
  // stands there now.
  for (int32_t k = r.start; k < r.start + r.count; ++k) {
    UiNode* n = tree.nodes[static_cast<size_t>(k)].get();
    if (n->key != 0) record_by_key.put(n->key, n);
  }
  ++s.kept;
  s.put_back_keys.push_back(MadeKey{r.id, r.row});
}

}  // namespace ulra
