#pragma once
// Frames of a bare window tree for the made-record tests: the tree is the current one while
// the fixture lives, and each frame builds with the made records given back first, then
// evicts what it did not use.
#include <functional>
#include <memory>
#include <vector>

#include "made/made.h"
#include "made/made_parts.h"
#include "window/window_tree.h"

namespace ulra {

struct MadeFrames {
  std::shared_ptr<WindowTree> w = WindowTree::make();
  std::shared_ptr<WindowTree> saved = current_window_tree;
  MadeFrames() {
    current_window_tree = w;
    // The key index is process-wide: it must not point into an earlier test's records.
    record_by_key.clear();
    reset_made();
    made_parts_reset();
    made_state().drop_all = true;
  }
  ~MadeFrames() {
    made_parts_reset();
    reset_made();
    record_by_key.clear();
    current_window_tree = saved;
  }
  MadeFrames(const MadeFrames&) = delete;
  MadeFrames& operator=(const MadeFrames&) = delete;
  WindowTree& tree() { return *w; }
  void frame(const std::function<void()>& build) {
    ++w->frame_count;
    w->frame_running = true;
    w->building = true;
    begin_build(*w, 800, 600, build);
    w->building = false;
    w->frame_running = false;
    evict_unused_made(*w);
    made_state().drop_all = false;
    made_state().dirty = false;
  }
  UiNode* at(int32_t i) { return w->nodes[size_t(i)].get(); }
  std::vector<UiNode*> records() {
    std::vector<UiNode*> out;
    for (int32_t i = 0; i < w->node_count; ++i) out.push_back(at(i));
    return out;
  }
};

}  // namespace ulra
