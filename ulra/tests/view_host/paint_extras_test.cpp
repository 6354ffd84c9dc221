// The second rounded clip chosen for an instance moved into place, a stream view skipped
// while an offscreen copy is drawn, and the window's frame hooks.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "paint/clip_stack.h"
#include "paint/images.h"
#include "paint/instances.h"
#include "ulra/testing/test_host.h"
#include "window/window_tree.h"
#include "window_host/paint_extras.h"

namespace ulra {
namespace {

using Group = std::array<double, 12>;  // rectangle, radii, smoothing

// Lays out the twelve numbers as left, top, right and bottom edges, the same radius for the four
// corners, then zero smoothing.
Group rounded(double l, double t, double r, double b, double radius) {
  return {l, t, r, b, radius, radius, radius, radius, 0, 0, 0, 0};
}
// Twelve zeros stand for having no second clip.
const Group kNone{};

// Runs choose_second_clip on one instance held in a plain vector: slots 16 to 19 are the edges of
// its own clip, slots 40 to 51 its clip B. The clip stack is shared state, so it is emptied before
// and after a test.
struct SecondClip : ::testing::Test {
  std::vector<double> instances = std::vector<double>(kInstanceSize, 0.0);
  void SetUp() override {
    clip_stack().numbers.clear();
    clip_stack().keeps_outer.clear();
    // The instance is clipped to (0, 0, 100, 100) with square corners.
    instances[16] = 0, instances[17] = 0, instances[18] = 100, instances[19] = 100;
  }
  void TearDown() override {
    clip_stack().numbers.clear();
    clip_stack().keeps_outer.clear();
  }
  // Pushes one stack entry: 24 numbers, own group first, and one flag. The two vectors must grow
  // together, one flag to each 24 numbers.
  void entry(const Group& own, const Group& second, bool keeps_outer = false) {
    auto& n = clip_stack().numbers;
    n.insert(n.end(), own.begin(), own.end());
    n.insert(n.end(), second.begin(), second.end());
    clip_stack().keeps_outer.push_back(keeps_outer ? 1 : 0);
  }
  void set_b(const Group& g) { std::copy(g.begin(), g.end(), instances.begin() + 40); }
  Group b() const {
    Group g;
    std::copy_n(instances.begin() + 40, 12, g.begin());
    return g;
  }
};

TEST_F(SecondClip, TheGroupReachingFurthestIntoTheCornersWins) {
  // The first group has its rounded corners right on those of the instance's clip, so they cut
  // into it. The corners of the second lie 400 px or more outside, where a radius of 10 cannot
  // reach.
  const Group near = rounded(0, 0, 100, 100, 10), far = rounded(-500, -500, 500, 500, 10);
  const Group wide = rounded(-400, -400, 400, 400, 10);
  struct Case {
    const char* what;
    Group own, second, b_before;
    bool keeps_outer;
    Group b_after;
  } cases[] = {
      {"own rounded group reaching in", near, far, kNone, false, near},
      {"the carried group reaching in", far, near, kNone, false, near},
      {"square own group offers only itself", rounded(0, 0, 100, 100, 0), near, kNone, false,
       kNone},
      {"a clip B equal to the carried group is decided afresh", far, far, far, false, kNone},
      {"forced: nothing reaches, the carried group is taken", far, wide, kNone, true, wide},
      {"the same unforced: nothing", far, wide, kNone, false, kNone},
      {"a clip B that reaches further stays", far, far, near, false, near},
  };
  for (const Case& c : cases) {
    // Repeated by hand because the cases share one fixture; otherwise entries of earlier cases
    // would stay on the stack.
    SetUp();
    entry(c.own, c.second, c.keeps_outer);
    set_b(c.b_before);
    choose_second_clip(instances, 0, 0);
    EXPECT_EQ(b(), c.b_after) << c.what;
  }
}

TEST(StreamView, NothingIsDrawnWhileAnOffscreenCopyIsMade) {
  auto host = testing::install_test_host();
  current_window_tree = WindowTree::make();
  StreamView view;
  view.stream = std::make_shared<StreamShown>();
  view.stream->host_stream_id = 3;
  image_frame().offscreen = true;
  EXPECT_FALSE(
      paint_stream_view(window_tree(), view, 0, 0, 100, 50, 1, StreamCrop{-5, 0, 10, 10}, 4));
  // The refused call must not note a pass on the view or a rectangle on its stream.
  EXPECT_EQ(view.drawn_in_pass, -1);
  EXPECT_EQ(view.stream->drawn_rect[2], 0);
  // The flag is shared, so it is put back for the tests that follow.
  image_frame().offscreen = false;
}

TEST(FrameHooks, RunInOrderWithTheWindowAndStayWithItsWindow) {
  auto host = testing::install_test_host();
  current_window_tree = WindowTree::make();
  std::vector<int> order;
  WindowTree* seen = nullptr;
  // The hooks capture locals by reference, so they must not run once the test body has ended.
  frame_hooks().push_back([&](WindowTree& w) { order.push_back(1), seen = &w; });
  frame_hooks().push_back([&](WindowTree&) { order.push_back(2); });
  run_frame_hooks(window_tree());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(seen, &window_tree());
  current_window_tree = WindowTree::make();  // a new window starts with none
  EXPECT_TRUE(frame_hooks().empty());
}

}  // namespace
}  // namespace ulra
