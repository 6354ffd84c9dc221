// Scroll position memory.
#include "scroll/memory.h"

#include <algorithm>
#include <vector>

#include "scroll/box_input.h"
#include "scroll/scroll_state.h"
#include "view/beside.h"

namespace ulra {

// Turns a box's place in the tree into a path of child indexes and uses that path to bring a
// scroll offset back when a box is built there again. remember_scrolls files a memory under the
// keeper's slot; offer_scroll_box climbs from a new box to the nearest such slot, notes the box
// and passes the looked-up offset to restore_offset. offsets builds its keys with the same path
// function, so saved and looked-up keys agree.
std::string path_between(const Tree& tree, int32_t a, int32_t s) {
  std::vector<int32_t> noted;
  while (s != a && s >= 0 && s < tree.size() && tree.node(s).parent >= 0) {
    int32_t p = tree.node(s).parent;
    const std::vector<int32_t>& kids = tree.node(p).children;
    auto it = std::find(kids.begin(), kids.end(), s);
    noted.push_back(it == kids.end() ? -1 : int32_t(it - kids.begin()));
    s = p;
  }
  std::string out;
  // Indexes were noted from the box upward, so reading them backward puts the ancestor's side
  // first: 2 then 0 becomes "0/2".
  for (auto it = noted.rbegin(); it != noted.rend(); ++it) {
    if (!out.empty()) out += '/';
    out += std::to_string(*it);
  }
  return out;
}

void ScrollMemory::forget_box(int32_t generation, int32_t slot) {
  auto it = boxes.find(slot);
  if (it != boxes.end() && it->second.view.generation == generation) boxes.erase(it);
}

std::map<std::string, double> ScrollMemory::offsets(const Tree& tree, int32_t keeper) const {
  std::map<std::string, double> out;
  for (const auto& [slot, b] : boxes) {
    if (!b.state || !node_alive(b.view)) continue;
    out[path_between(tree, keeper, slot)] = b.state->untracked_offset(b.view.tree_now());
  }
  return out;
}

std::shared_ptr<ScrollMemory> remember_scrolls(
    View keeper, std::function<std::optional<double>(const std::string& path)> lookup) {
  if (!node_alive(keeper)) return nullptr;
  auto memory = std::make_shared<ScrollMemory>();
  memory->lookup = std::move(lookup);
  Tree* tp = keeper.tree;
  scroll_box_hooks(*tp).memories[keeper.slot] = memory;
  // The hook holds the memory weakly, so it does not keep it alive, and the comparison below
  // spares a newer memory filed under the same slot.
  std::weak_ptr<ScrollMemory> weak = memory;
  const int32_t slot = keeper.slot;
  keeper.on_gone([tp, slot, weak] {
    ScrollMemories& all = scroll_box_hooks(*tp).memories;
    auto it = all.find(slot);
    if (it != all.end() && it->second == weak.lock()) all.erase(it);
  });
  return memory;
}

void restore_offset(ScrollState& state, double x) {
  double target = std::max(x, 0.0);
  bool still = !state.fling.untracked() && !state.glide.untracked() &&
               !state.wheel_ease.untracked() && !state.overscroll_end &&
               !state.dragging.untracked();
  // A box already resting at the target gets no callbacks and no signal writes.
  if (still && state.offset.untracked() == target) return;
  state.pending_end();
  // Replaced by an empty function, so the callback just run cannot run a second time.
  state.pending_end = [] {};
  state.fling.set(std::nullopt);
  state.glide.set(std::nullopt);
  state.wheel_ease.set(std::nullopt);
  state.overscroll_end.reset();
  state.dragging.set(false);
  state.offset.set(target);
  restore_end_check(state, target);
  for (auto& [key, fn] : state.listeners) fn(state.view ? state.view->tree_now() : 0);
  if (state.view && node_alive(*state.view)) content_moved(*state.view->tree, state.view->slot);
}

void restore_end_check(ScrollState& state, double x) {
  std::optional<double> limit = state.pin.untracked();
  // With a limit of 500, 499.4 counts as away from the end, while 499.6 goes on to check_pin.
  if (limit && x < *limit - 0.5) {
    state.pin_blocked = false;
    // Restored away from the end: the box no longer sits there.
    state.at_pin = false;
    if (state.pinned.untracked()) state.pinned.set(false);
    return;
  }
  state.check_pin(x);
}

void offer_scroll_box(Tree& tree, ScrollMemories& memories, const View& box,
                      const std::shared_ptr<ScrollState>& state) {
  if (state->no_restore || memories.empty() || !node_alive(box)) return;
  int32_t s = box.slot;
  std::shared_ptr<ScrollMemory> memory;
  int32_t at = -1;
  while (s >= 0 && s < tree.size()) {
    auto it = memories.find(s);
    if (it != memories.end()) {
      memory = it->second;
      at = s;
      break;
    }
    s = tree.node(s).parent;
  }
  if (!memory) return;
  memory->boxes[box.slot] = ScrollMemory::Box{box, state};
  int32_t generation = box.generation, slot = box.slot;
  std::weak_ptr<ScrollMemory> weak = memory;
  box.on_gone([weak, generation, slot] {
    if (std::shared_ptr<ScrollMemory> m = weak.lock()) m->forget_box(generation, slot);
  });
  // The box is noted before this return, so offsets can save it even when there is nothing to
  // restore from.
  if (!memory->lookup) return;
  if (std::optional<double> x = memory->lookup(path_between(tree, at, box.slot)))
    restore_offset(*state, *x);
}

}  // namespace ulra
