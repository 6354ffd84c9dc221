// The window's hooks of a view tree, builder defaults and small tree queries.
#include "view/tree_hooks.h"
#include "view/rows_in_view.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

#include "view/binding.h"
#include "view/node_state.h"
#include "view/trace_sites.h"

namespace ulra {

namespace {

// A want_image call held back until drain_image_requests hands its key and size to the hook.
struct PictureRequest {
  NodeId node;
  String key;
  double size{0};
};

// Per-tree state kept beside the tree; `owner` tells a tree made later at the same address.
struct TreeHookState {
  // Being weak, this does not keep the tree's extra alive. Once that extra is gone, lock() gives
  // null, which no longer matches a new tree's extra.
  std::weak_ptr<TreeExtra> owner;
  TreeHooks hooks = tree_hooks_default();
  // Keyed by slot. An entry counts only while its generation equals that of the node now in the
  // slot, so a stale one never speaks for a later node.
  std::unordered_map<int32_t, Tree::SlotValue> row_offsets;
  // text_scale reads this, so raising it makes whatever depends on that read run again.
  Signal<int32_t> remeasure_version{0};
  std::vector<PictureRequest> picture_requests;
  std::unordered_map<int32_t, int32_t> paged_lists;  // slot -> generation
  // `box` is the slot of the scroll box whose movement calls for this follower to be placed again.
  struct Mover {
    int32_t generation{-1}, box{-1};
    PaintShift shift;
  };
  std::unordered_map<int32_t, Mover> movers;
  struct Head {
    int32_t generation{-1}, group{-1};
  };
  std::unordered_map<int32_t, Head> group_heads;  // slot -> the group it heads
  // Entries are only appended, so a group number stays a valid index for the life of the state.
  std::vector<int32_t> group_keys;                // group -> key
  // Layout parent slot -> the slots to place again when another node under that parent changes.
  std::unordered_map<int32_t, std::vector<int32_t>> dependents;
  std::vector<NodeId> place_again;
  PressAnchor press_anchor;
};

std::shared_ptr<TreeExtra> extra_of(Tree& t) {
  tree_extra(t);
  return t.extra;
}

// Finds the state for a tree, making it on first use. The map holds pointers, so a returned
// reference survives the map growing when other trees are added.
TreeHookState& state_of(Tree& t) {
  static std::unordered_map<const Tree*, std::unique_ptr<TreeHookState>> states;
  std::shared_ptr<TreeExtra> extra = extra_of(t);
  std::unique_ptr<TreeHookState>& s = states[&t];
  // A mismatch means another tree now lives at this address. The whole state is replaced, so
  // hooks, offsets and marks of the former tree do not leak into it.
  if (!s || s->owner.lock() != extra) {
    s = std::make_unique<TreeHookState>();
    s->owner = extra;
  }
  return *s;
}

}  // namespace

// The six hooks set here can be called without a check before a window supplies its own.
// release_focus is left as TreeHooks makes it.
TreeHooks tree_hooks_default() {
  TreeHooks h;
  h.text_scale_of = [] { return 1.0; };
  h.display_scale = [] { return 1.0; };
  h.system_state = [] { return false; };
  h.window_value = [] { return 0.0; };
  h.image_ready = [](const String&, double) { return false; };
  h.want_image = [](const String&, double) {};
  return h;
}

TreeHooks& tree_hooks(Tree& tree) { return state_of(tree).hooks; }

// An absent argument leaves that hook as it was, so a caller can replace one hook without knowing
// the others.
void set_hooks(Tree& tree, std::optional<std::function<double()>> text_scale_of,
               std::optional<std::function<double()>> display_scale,
               std::optional<std::function<bool()>> system_state,
               std::optional<std::function<double()>> window_value,
               std::optional<std::function<bool(const String&, double)>> image_ready,
               std::optional<std::function<void(const String&, double)>> want_image,
               std::optional<std::function<void()>> release_focus) {
  TreeHooks& h = tree_hooks(tree);
  if (text_scale_of) {
    // The move comes first, so that the tree's cell below copies the hook just stored and both
    // give the same scale.
    h.text_scale_of = std::move(*text_scale_of);
    // Text measuring reads the scale through the tree's own cell.
    tree.text_scale = h.text_scale_of;
  }
  if (display_scale) h.display_scale = std::move(*display_scale);
  if (system_state) h.system_state = std::move(*system_state);
  if (window_value) h.window_value = std::move(*window_value);
  if (image_ready) h.image_ready = std::move(*image_ready);
  if (want_image) h.want_image = std::move(*want_image);
  if (release_focus) h.release_focus = std::move(*release_focus);
}

// A dead row is ignored. Setting again overwrites, including an entry left in the slot by an
// earlier generation.
void set_row_scroll_offset(Tree& tree, NodeId row, double offset) {
  if (!tree.is_live(row)) return;
  state_of(tree).row_offsets[row.slot] = Tree::SlotValue{row.generation, offset};
}

// The generation test keeps an old id from clearing the offset of a newer row in the same slot.
// The row need not be alive, so this also works after its removal.
void clear_row_scroll_offset(Tree& tree, NodeId row) {
  auto& m = state_of(tree).row_offsets;
  auto it = m.find(row.slot);
  if (it != m.end() && it->second.generation == row.generation) m.erase(it);
}

// Tells whether the node or anything below it is a row with a recorded offset. It compares
// position ranges when the tree's order tables are current and asks the tree about each row
// otherwise.
bool holds_scrolled_row(Tree& tree, NodeId id) {
  const auto& m = state_of(tree).row_offsets;
  if (m.empty() || !tree.is_live(id)) return false;
  const int32_t np = int32_t(tree.position.size());
  // The tables are used only if the structure has not changed since, and this node has a position
  // within them.
  const bool fresh = !tree.structure_changed && id.slot < np &&
                     tree.position[size_t(id.slot)] >= 0 &&
                     size_t(tree.position[size_t(id.slot)]) < tree.subtree_end.size();
  if (fresh) {
    // A subtree is one run of positions, with the end excluded. With first 4 and end 9, rows at 4
    // to 8 are inside, and 4 is the node itself.
    const int32_t first = tree.position[size_t(id.slot)];
    const int32_t end = tree.subtree_end[size_t(first)];
    for (const auto& [slot, v] : m) {
      // Entries outlive their rows, so dead ones are skipped, as are slots with no place in the
      // table. A negative position fails the range test below, since first is at least 0.
      if (!tree.is_live(NodeId{slot, v.generation}) || slot >= np) continue;
      const int32_t p = tree.position[size_t(slot)];
      if (p >= first && p < end) return true;
    }
    return false;
  }
  // The equality test makes the node itself count, as it does in the range test above.
  for (const auto& [slot, v] : m) {
    NodeId row{slot, v.generation};
    if (row == id || tree.contains(id, row)) return true;
  }
  return false;
}

// Only a quick test for entries. They stay until cleared, so true does not promise that a scrolled
// row is still alive.
bool has_scrolled_rows(Tree& tree) { return !state_of(tree).row_offsets.empty(); }

// Climbs from the node itself to the root, so a scrolled row counts as under itself.
bool under_scrolled_row(Tree& tree, NodeId id) {
  const auto& m = state_of(tree).row_offsets;
  if (m.empty() || !tree.is_live(id)) return false;
  for (int32_t s = id.slot; s >= 0; s = tree.node(s).parent) {
    auto it = m.find(s);
    if (it != m.end() && it->second.generation == tree.node(s).generation) return true;
  }
  return false;
}

double text_scale_of_id(const Tree& tree, NodeId id) {
  if (!tree.is_live(id)) return tree.text_scale ? tree.text_scale() : 1.0;
  return tree.text_scale_of(id.slot);
}

// The version is read before any return that has a tree, so the caller is run again after
// bump_remeasure_version even if its slot was out of range this time.
double text_scale(View v) {
  if (v.tree == nullptr) return 1.0;
  (void)state_of(*v.tree).remeasure_version.get();
  if (v.slot < 0 || v.slot >= v.tree->size()) {
    return v.tree->text_scale ? untracked([&] { return v.tree->text_scale(); }) : 1.0;
  }
  return v.tree->text_scale_of(v.slot);
}

// The untracked read keeps a caller from coming to depend on the signal it is about to set.
void bump_remeasure_version(Tree& tree) {
  Signal<int32_t>& s = state_of(tree).remeasure_version;
  s.set(s.untracked() + 1);
}

double display_scale(Tree& tree) { return tree_hooks(tree).display_scale(); }

void want_image(View v, const String& key, double size) {
  if (v.tree == nullptr) return;
  Tree& t = *v.tree;
  // During a run or an event the request is queued, so the window's hook is not called in the
  // middle of tree work. Otherwise it goes straight through.
  if (t.run_depth > 0 || t.event_time >= 0) {
    state_of(t).picture_requests.push_back(PictureRequest{v.id(), key, size});
    return;
  }
  tree_hooks(t).want_image(key, size);
}

bool image_ready(View v, const String& key, double size) {
  if (v.tree == nullptr) return false;
  return tree_hooks(*v.tree).image_ready(key, size);
}

void drain_image_requests(Tree& tree) {
  TreeHookState& s = state_of(tree);
  std::vector<PictureRequest> queued;
  // Swapping first means a request queued by the hook itself lands in the emptied list and waits
  // for the next drain, instead of disturbing this loop.
  queued.swap(s.picture_requests);
  for (const PictureRequest& r : queued) s.hooks.want_image(r.key, r.size);
}

std::optional<double> next_timer_due(const Tree& tree) { return tree.next_due_time(); }

// Takes the last entry, so wake_times must be in rising order. -1.0 means there is none.
double latest_wake(const Tree& tree) {
  return tree.wake_times.empty() ? -1.0 : tree.wake_times.back();
}

bool is_open_modal(const Tree& tree, NodeId id) {
  return tree.is_live(id) && tree.node(id.slot).modal_root;
}

// Fills in what the caller left out. For pointer_mode and keep_side, -1 means not given and
// becomes 0; any other nonzero keep_side counts as true.
View beside(View v, NodeId anchor, std::optional<int32_t> side, std::optional<int32_t> align,
            std::optional<double> gap, std::optional<double> margin, int32_t pointer_mode,
            std::optional<double> offset, bool match_width, AnchorPart anchor_part,
            int32_t keep_side) {
  BesideOf r;
  r.anchor = anchor;
  r.side = side.value_or(2);
  r.align = align.value_or(1);
  r.gap = gap.value_or(4.0);
  r.margin = margin.value_or(8.0);
  r.pointer_mode = pointer_mode == -1 ? 0 : pointer_mode;
  r.offset = offset.value_or(0.0);
  r.match_width = match_width;
  r.keep_side = (keep_side == -1 ? 0 : keep_side) != 0;
  return beside_of(v, r, std::move(anchor_part));
}

View focusable(View v, bool on, std::optional<int32_t> tab_kind, int32_t flag) {
  return set_focusable(v, Live<bool>(on), tab_kind.value_or(3), flag != 0);
}

// A basis of 0 with grow 1 shares space regardless of content: two such views alone in a 300 wide
// row get 150 each. The zero minimums let a view become smaller than its content.
View fill_space(View v, const std::source_location& loc) {
  set_grow(v, 1.0, loc);
  set_shrink(v, 1.0, loc);
  set_basis(v, std::optional<double>(0.0), loc);
  set_min_width(v, std::optional<double>(0.0), 0, loc);
  set_min_height(v, std::optional<double>(0.0), loc);
  return v;
}

// The nesting check looks only at ancestors already marked, so an outer list has to be marked
// before the inner one for the rule to be reported.
void mark_paged_list(Tree& tree, int32_t slot) {
  if (slot < 0 || slot >= tree.size()) return;
  state_of(tree).paged_lists[slot] = tree.node(slot).generation;
  follow_list_rows(tree, slot);
  if (std::optional<std::string> message = paged_list_nesting(tree, slot))
    report_rule_at(tree, NodeId{slot, tree.node(slot).generation}, *message);
}

bool is_paged_list(Tree& tree, int32_t slot) {
  if (slot < 0 || slot >= tree.size()) return false;
  const auto& m = state_of(tree).paged_lists;
  auto it = m.find(slot);
  return it != m.end() && it->second == tree.node(slot).generation && tree.node(slot).alive;
}

// Climbs to the nearest paged list above the slot and returns the message, or nothing if there is
// none.
std::optional<std::string> paged_list_nesting(Tree& tree, int32_t slot) {
  int32_t row = slot;
  int32_t a = tree.node(slot).parent;
  while (a >= 0) {
    if (is_paged_list(tree, a)) {
      const int32_t inner = tree.node(slot).parent >= 0 ? tree.node(slot).parent : slot;
      const int32_t list = tree.node(a).parent >= 0 ? tree.node(a).parent : a;
      return "a page's list made in a row of another page's list (View::scrolls_window in a "
             "row of one): the outer's rows after it would not be put on its host's grid; the "
             "inner made at " +
             made_at_text(tree, inner) + ", in the row made at " + made_at_text(tree, row) +
             ", of the list made at " + made_at_text(tree, list);
    }
    // `row` trails the climb and skips transparent nodes. Going up from 12 through 9, transparent
    // 7 and 5 to list 2, it ends at 5, the row directly in that list.
    if (!tree.node(a).transparent) row = a;
    a = tree.node(a).parent;
  }
  return std::nullopt;
}

std::string made_at_text(const Tree& tree, int32_t slot) {
  if (slot < 0 || slot >= tree.size()) return "";
  auto [site, asked] = trace_names(tree, NodeId{slot, tree.node(slot).generation});
  if (!asked.empty() && asked != site) return site + " (in a part asked for at " + asked + ")";
  return site;
}

// Searches in child order and looks through transparent nodes as if their children stood in their
// place. A child whose display is 1 is passed over; -1 means no row was found.
int32_t first_row_of(const Tree& tree, int32_t slot) {
  for (int32_t c : tree.node(slot).children) {
    const Node& n = tree.node(c);
    if (n.transparent) {
      int32_t r = first_row_of(tree, c);
      if (r != -1) return r;
      continue;
    }
    if (n.layout.style.display != 1) return c;
  }
  return -1;
}

namespace {
// The bounds are tested first because node() is only meaningful for a slot within the tree.
bool live_slot(const Tree& tree, int32_t slot, int32_t generation) {
  return slot >= 0 && slot < tree.size() && tree.node(slot).alive &&
         tree.node(slot).generation == generation;
}
}  // namespace

// An empty shift removes the mover, so each stored shift can be called without a check.
void set_scroll_mover(Tree& tree, int32_t slot, int32_t box_slot, PaintShift shift) {
  if (slot < 0 || slot >= tree.size()) return;
  auto& movers = state_of(tree).movers;
  if (!shift) {
    movers.erase(slot);
    return;
  }
  movers[slot] = {tree.node(slot).generation, box_slot, std::move(shift)};
}

int32_t scroll_mover_of(Tree& tree, NodeId id) {
  if (!tree.is_live(id)) return -1;
  auto& movers = state_of(tree).movers;
  auto it = movers.find(id.slot);
  if (it == movers.end() || it->second.generation != id.generation) return -1;
  return it->second.box;
}

void Tree::scroll_moved(int32_t slot) {
  if (slot < 0 || slot >= size() || !node(slot).alive) return;
  const NodeId moved{slot, node(slot).generation};
  if (pointer_present()) update_pointer_signals();
  // Followers are gathered first, so mark_placing never runs while the movers map is being walked.
  std::vector<int32_t> followers;
  for (const auto& [follower, mover] : state_of(*this).movers) {
    if (!live_slot(*this, follower, mover.generation) || mover.box < 0 || mover.box >= size() ||
        !node(mover.box).alive)
      continue;
    if (holds(moved, NodeId{mover.box, node(mover.box).generation})) followers.push_back(follower);
  }
  for (int32_t s : followers) mark_placing(s);
  // The hook comes last, when the followers are already marked for placing.
  if (scroll_moved_hook) scroll_moved_hook(moved);
}

Point paint_shift_at(Tree& tree, int32_t slot, double t) {
  auto& movers = state_of(tree).movers;
  auto it = movers.find(slot);
  if (it == movers.end() || !live_slot(tree, slot, it->second.generation)) return Point{};
  return it->second.shift(t);
}

void set_press_anchor(Tree& tree, PressAnchor ask) { state_of(tree).press_anchor = std::move(ask); }

// Gives an empty function when no anchor is set, so test the result before calling it.
std::function<void()> press_anchor(Tree& tree, NodeId pressed) {
  const PressAnchor& ask = state_of(tree).press_anchor;
  return ask ? ask(pressed) : std::function<void()>{};
}

// The group number is the index of its key: keys 7, 7 and 3 give groups 0, 1 and 2. Heading a slot
// again replaces its group with a new one.
int32_t head_group(Tree& tree, int32_t slot, int32_t key) {
  TreeHookState& s = state_of(tree);
  const int32_t g = static_cast<int32_t>(s.group_keys.size());
  s.group_keys.push_back(key);
  s.group_heads[slot] = {tree.node(slot).generation, g};
  return g;
}

// Climbs from the slot's parent to the nearest live head with this key. Returns its slot, or -1,
// and the largest value among the clipping heads met, that head included.
std::pair<int32_t, double> group_head_of(Tree& tree, int32_t slot, int32_t key,
                                         const std::vector<double>& values) {
  TreeHookState& s = state_of(tree);
  double most = -std::numeric_limits<double>::infinity();
  for (int32_t a = tree.node(slot).parent; a >= 0; a = tree.node(a).parent) {
    auto it = s.group_heads.find(a);
    if (it == s.group_heads.end() || !live_slot(tree, a, it->second.generation)) continue;
    const int32_t g = it->second.group;
    // With values {10, 40, 25}, passing clipping heads of groups 2 and then 0 gives 25. Groups
    // without a value do not count, and with none counted the result stays at minus infinity.
    if (tree.node(a).clips && g < static_cast<int32_t>(values.size()) && values[g] > most)
      most = values[g];
    if (s.group_keys[g] == key) return {a, most};
  }
  return {-1, most};
}

void add_dependent(Tree& tree, int32_t layout_parent, int32_t slot) {
  state_of(tree).dependents[layout_parent].push_back(slot);
}

// Called for a changed node: the other live dependents of its layout parent are noted as changed
// and queued for take_place_again.
void renote_dependents(Tree& tree, int32_t slot) {
  TreeHookState& s = state_of(tree);
  if (s.dependents.empty()) return;
  const int32_t p = tree.parent_skipping(slot);
  if (p < 0) return;
  auto it = s.dependents.find(p);
  if (it == s.dependents.end()) return;
  for (int32_t d : it->second) {
    if (d == slot || d < 0 || d >= tree.size() || !tree.node(d).alive) continue;
    ++tree.change_counter;
    tree.note_change_flagged(d, false, false, false);
    s.place_again.push_back(NodeId{d, tree.node(d).generation});
  }
}

// Hands over the queue and leaves it empty, so each noted node is given out once. The ids carry
// generations, so the caller can tell if one has died since.
std::vector<NodeId> take_place_again(Tree& tree) {
  return std::exchange(state_of(tree).place_again, {});
}

}  // namespace ulra
