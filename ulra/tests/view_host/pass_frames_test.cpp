// The window paint pass inside the application's frames: a frame whose build and layout read
// nothing changed keeps the last pass's instances on the repaint-only path (a pointer move
// over a quiet tree among them), while a pass that painted live content, or a change the
// tree saw, runs the whole pass again.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../app/runtime_fixture.h"
#include "frame_watch/frame_watch.h"
#include "paint/instances.h"
#include "signals/signals.h"
#include "view/binding.h"
#include "window_host/paint_pass.h"

namespace ulra {
namespace {

struct PassFrames : Runtime {
  std::shared_ptr<Tree> tree;
  Signal<uint32_t> ground{0xff0000ffu};
  View tile;

  void SetUp() override {
    Runtime::SetUp();
    start();
    install_paint_pass();
    install_paint_pass_repaint();
    tree = std::make_shared<Tree>();
    current_view_tree = tree;
    tile = tree->root_view().child([this](View v) {
      set_ground(v, Live<uint32_t>([this] { return ground.get(); }));
      set_width(v, std::optional<double>(200));
      set_height(v, std::optional<double>(40));
    });
    tree->root_view().child([](View v) {
      set_ground(v, 0x00ff00ffu);
      set_width(v, std::optional<double>(100));
      set_height(v, std::optional<double>(20));
    });
  }
  void TearDown() override {
    picture_steps.clear();
    current_view_tree.reset();
    Runtime::TearDown();
  }
  std::vector<double> shown() const {
    WindowTree& w = window_tree();
    return std::vector<double>(w.instances.at(0),
                               w.instances.at(0) + static_cast<size_t>(w.instances.count) * 60);
  }
  // Frames until the tree is settled.
  void settle() {
    for (int i = 0; i < 3; ++i) next_frame();
  }
};

TEST_F(PassFrames, AQuietTreeKeepsItsInstancesAndAPointerMoveDoesNotPaint) {
  settle();
  ASSERT_EQ(window_tree().instances.count, 2);
  std::vector<double> before = shown();
  next_frame();
  EXPECT_TRUE(frame_watch().repaint_only);
  host->pointer(1, 50, 10);
  next_frame();
  EXPECT_TRUE(frame_watch().repaint_only);
  EXPECT_EQ(shown(), before);
  paint_pass_stats().nodes_visited = -1;  // no pass ran
  next_frame();
  EXPECT_EQ(paint_pass_stats().nodes_visited, -1);
}

TEST_F(PassFrames, AChangeTheTreeSawOrLiveContentRunsTheWholePass) {
  settle();
  next_frame();
  ASSERT_TRUE(frame_watch().repaint_only);
  // A value a binding read: the tile paints again in its new colour (the window's frame
  // preparation carries the repaint over before the path is chosen, so the pass tells).
  ground.set(0x0000ffffu);
  next_frame();
  EXPECT_FALSE(frame_watch().repaint_only);
  EXPECT_EQ(window_tree().instances.at(0)[slot::blue], 1);
  // Only the paint read the colour: painted again over the last layout, not built or laid.
  EXPECT_TRUE(frame_watch().paint_last);
  EXPECT_EQ(frame_watch().why, "");
  next_frame();
  EXPECT_TRUE(frame_watch().repaint_only);
  // A picture paints afresh every frame (it may have come in since): never kept.
  int steps = 0;
  picture_steps.set(tile.id(), [&](WindowTree&, double, double, double, double, bool) { ++steps; });
  ground.set(0x00ffffffu);  // the pass that meets the picture first
  next_frame();
  for (int i = 0; i < 2; ++i) {
    next_frame();
    EXPECT_FALSE(frame_watch().repaint_only) << i;
  }
  EXPECT_EQ(steps, 3);
}

}  // namespace
}  // namespace ulra
