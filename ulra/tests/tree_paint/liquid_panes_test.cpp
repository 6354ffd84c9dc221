// The liquid panes under a record that opens a capture are drawn ahead of the rest of its
// subtree: merged panes stand side by side and share one capture, none is drawn twice, and a
// record too faint to show is passed over with its subtree.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "laid_records.h"
#include "paint/clip_stack.h"
#include "paint/glass.h"
#include "paint/instances.h"
#include "walk/entry_glass.h"
#include "walk/record_walk.h"
#include "window/window_tree.h"
#include "window_host/layer_paint.h"

namespace ulra {
namespace {

struct LiquidPanes : ::testing::Test {
  std::shared_ptr<WindowTree> saved = current_window_tree;
  std::shared_ptr<WindowTree> win = WindowTree::make();
  WindowTree& w = *win;
  LiquidPanes() {
    current_window_tree = win;
    push_clip(0, 0, 800, 600);
  }
  ~LiquidPanes() override {
    pop_clip();
    current_window_tree = saved;
  }
  int32_t add(int32_t parent, double x, double wd) {
    return add_laid_record(w, parent, x, 0, wd, 50, 0);
  }
  std::vector<double> slots(int32_t slot) const {
    std::vector<double> out;
    for (int32_t k = 0; k < w.instances.count; ++k) out.push_back(w.instances.at(k)[slot]);
    return out;
  }
};

TEST_F(LiquidPanes, MergedPanesUnderACaptureStandTogetherAndShareIt) {
  struct Case {
    const char* name;
    bool opens;
    double faint;  // opacity of the third pane's parent
    std::vector<double> kinds, captures;
  } cases[] = {
      // Drawn in their own order the box between them breaks the run.
      {"no capture opened", false, 1, {6, 0, 6, 6}, {-1, 0, -2, -2}},
      {"a capture opened", true, 1, {6, 6, 6, 0}, {-1, -1, -1, 0}},
      {"a faint subtree passed over", true, 0.002, {6, 6, 0}, {-1, -1, 0}},
  };
  for (const Case& c : cases) {
    w.nodes.clear();
    w.node_count = 0;
    w.instances.count = 0;
    w.instances.glass = GlassFrame{};
    GlassSpec g;
    g.blur = 12;
    g.liquid = true;
    g.extra = {0.4, 0, 16};  // merged with its neighbours
    const int32_t root = add(-1, 0, 800);
    w.node(root).drawn.opens_glass_capture = c.opens;
    const int32_t a = add(root, 0, 100);
    const int32_t inner = add(a, 10, 40);  // a plain box inside the first pane
    w.node(inner).drawn.ground = 0x102030ffu;
    const int32_t b = add(root, 200, 100);
    const int32_t holder = add(root, 400, 200);
    w.node(holder).drawn.opacity = c.faint;
    const int32_t deep = add(holder, 400, 100);
    for (int32_t pane : {a, b, deep}) w.node(pane).drawn.glass = g;
    w.paint_node(root, 1);
    EXPECT_EQ(slots(5), c.kinds) << c.name;
    std::vector<double> captures = slots(20);
    for (size_t k = 0; k < captures.size(); ++k)
      if (c.kinds[k] != 6) captures[k] = 0;
    EXPECT_EQ(captures, c.captures) << c.name;
    EXPECT_EQ(w.instances.glass.liquid_pass, 0) << c.name;
  }
}

}  // namespace
}  // namespace ulra
