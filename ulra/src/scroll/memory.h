#pragma once
// Scroll position memory: a node remembers the offsets of the scroll boxes built under it by
// their path below it, so that a box rebuilt in the same place comes back where it was.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "view/tree.h"

namespace ulra {

struct ScrollState;

struct ScrollMemory {
  struct Box {
    View view;
    std::shared_ptr<ScrollState> state;
  };
  std::unordered_map<int32_t, Box> boxes;
  std::function<std::optional<double>(const std::string& path)> lookup;

  // An offered box is gone: its entry goes, unless a newer box has taken the slot since.
  void forget_box(int32_t generation, int32_t slot);
  // The saving side: the offsets of the live boxes under `keeper`, by their paths.
  std::map<std::string, double> offsets(const Tree& tree, int32_t keeper) const;
};

// The memories of one tree by the slot of the node that remembers.
using ScrollMemories = std::unordered_map<int32_t, std::shared_ptr<ScrollMemory>>;

// Positions among the parents' children from below `ancestor` down to `slot`, joined by "/".
std::string path_between(const Tree& tree, int32_t ancestor, int32_t slot);
// Makes `keeper` remember the scroll boxes built under it from now on: a box made under it
// comes back at the offset `lookup` gives for its path. The memory goes with the keeper.
std::shared_ptr<ScrollMemory> remember_scrolls(
    View keeper, std::function<std::optional<double>(const std::string& path)> lookup);
void offer_scroll_box(Tree& tree, ScrollMemories& memories, const View& box,
                      const std::shared_ptr<ScrollState>& state);
// Every motion of the box stops and its offset becomes max(x, 0), unless it rests there.
// The box's content moved, so popups beside anchors inside it are placed again.
void restore_offset(ScrollState& state, double x);
// The end check of a restored offset: away from the pinned end the at-end signal goes back
// to false; at the end it is raised unless the box was scrolled off it.
void restore_end_check(ScrollState& state, double x);

}  // namespace ulra
