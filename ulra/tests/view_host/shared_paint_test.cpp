// A keyed card handed over between two lists, read back from the paint pass: both ends are
// drawn at the moment's rectangle under their paint parent, fading across, and the made card
// ends in its own place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "rides/rides.h"
#include "ulra/testing/test_host.h"
#include "view/binding.h"
#include "view/shared.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/node_recording.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

SharedWay linear_way(double duration) {
  return std::make_shared<const std::function<SharedTiming(double)>>([duration](double) {
    return SharedTiming{duration, [duration](double t) { return t / duration; }};
  });
}

struct Box {
  double x, y, w, h, red, green, alpha;
};

struct SharedPaintPass : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  std::shared_ptr<Tree> tree;
  View a, b;
  void SetUp() override {
    host = testing::install_test_host();
    current_window_tree = WindowTree::make();
    w().width = 400;
    w().height = 300;
    w().scale = 1;
    window_size = {400, 300};
    clear_all_side_tables();
    rides() = RideState{};
    ride_groups_override() = false;
    clip_stack().numbers.clear();
    paint_pass_hooks() = PaintPassHooks{};
    paint_pass_lists() = PaintPassLists{};
    paint_extras.clear();
    tree = std::make_shared<Tree>();
    current_view_tree = tree;
    tree->set_size(400, 300, 0.0);
    View row = tree->root_view().child(nullptr);
    tree->node(row.slot).layout.style.direction = 1;
    a = row.child(nullptr);
    b = row.child(nullptr);
    for (View l : {a, b}) {
      LayoutStyle& st = tree->node(l.slot).layout.style;
      set_width(st, points(100));
      set_padding_top(st, points(10));
      tree->mark_layout(l.slot);
    }
    set_padding_left(tree->node(b.slot).layout.style, points(50));
  }
  void TearDown() override {
    current_view_tree.reset();
    ride_groups_override().reset();
    rides() = RideState{};
    clear_all_side_tables();
    paint_extras.clear();
    paint_pass_hooks() = PaintPassHooks{};
    paint_pass_lists() = PaintPassLists{};
  }
  WindowTree& w() { return window_tree(); }
  void hand_over_and_paint();
  View card(View parent, uint32_t ground, double height) {
    View r = parent.child(nullptr);
    set_height(tree->node(r.slot).layout.style, points(height));
    set_ground(r, ground);
    tree->mark_layout(r.slot);
    return r;
  }
  // One frame at t and one paint pass; the boxes it painted, in paint order.
  std::vector<Box> paint(double t) {
    tree->advance_clock(t);
    tree->lay_out(t, 1);
    w().frame_ms = t;
    frame_start_ms = t;
    w().instances.count = 0;
    window_paint_pass(w(), 0);
    std::vector<Box> out;
    for (int32_t i = 0; i < w().instances.count; ++i) {
      const double* p = w().instances.at(i);
      out.push_back(Box{p[slot::x], p[slot::y], p[slot::w], p[slot::h], p[slot::red],
                        p[slot::green], p[slot::alpha]});
    }
    return out;
  }
};

TEST_F(SharedPaintPass, AHandedOverCardIsDrawnAtTheMomentsRectangleAndEndsInPlace) {
  // With the plain recorder and with the full node painter the app installs.
  NodeRecorder saved = node_recorder();
  for (NodeRecorder rec : {NodeRecorder(record_node_plainly), NodeRecorder(record_node_paint)}) {
    SetUp();
    node_recorder() = rec;
    hand_over_and_paint();
  }
  node_recorder() = saved;
}

void SharedPaintPass::hand_over_and_paint() {
  card(a, 0x0000ffffu, 20);
  View old = card(a, 0xff0000ffu, 30);
  set_shared_key(old, "card");
  std::vector<Box> before = paint(16);
  ASSERT_EQ(before.size(), 2u);
  const Rect from{0, 30, 100, 30};
  EXPECT_EQ((Rect{before[1].x, before[1].y, before[1].w, before[1].h}), from);
  View made;
  tree->run_event(100, [&] {
    a.remove_child(old);
    made = card(b, 0x00ff00ffu, 40);
    set_shared_key(made, "card");
    set_shared_way(made, linear_way(200));
  });
  const Rect to{150, 10, 50, 40};
  for (double p : {0.25, 0.5, 0.75}) {
    std::vector<Box> got = paint(100 + 200 * p);
    // The first list's other card, then the let-go card and the made card, both flying.
    ASSERT_EQ(got.size(), 3u) << p;
    Rect want{from.x + (to.x - from.x) * p, from.y + (to.y - from.y) * p,
              from.width + (to.width - from.width) * p,
              from.height + (to.height - from.height) * p};
    for (size_t i : {1u, 2u}) {
      EXPECT_NEAR(got[i].x, want.x, 1e-6) << p << " " << i;
      EXPECT_NEAR(got[i].y, want.y, 1e-6) << p << " " << i;
      EXPECT_NEAR(got[i].w, want.width, 1e-6) << p << " " << i;
      EXPECT_NEAR(got[i].h, want.height, 1e-6) << p << " " << i;
      // Both ends show the blend from the captured red to the made card's green.
      uint32_t g = blend_colour_at(0xff0000ffu, 0x00ff00ffu, p);
      EXPECT_NEAR(got[i].red, ((g >> 24) & 0xff) / 255.0, 1e-6) << p << " " << i;
      EXPECT_NEAR(got[i].green, ((g >> 16) & 0xff) / 255.0, 1e-6) << p << " " << i;
    }
    // The let-go end fades out over the second half, the made end in over the first.
    EXPECT_NEAR(got[1].alpha, std::min(1.0, 2 * (1 - p)), 1e-6) << p;
    EXPECT_NEAR(got[2].alpha, std::min(1.0, 2 * p), 1e-6) << p;
  }
  std::vector<Box> after = paint(320);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ((Rect{after[1].x, after[1].y, after[1].w, after[1].h}), to);
  EXPECT_EQ(after[1].green, 1);
  EXPECT_EQ(after[1].alpha, 1);
  EXPECT_FALSE(tree->is_live(old.id()));
}

// A ground drawn off the laid box: with either recorder the ground is painted displaced and
// resized, and put back on the box when the offset goes.
TEST_F(SharedPaintPass, AGroundDrawnOffTheBoxIsPaintedWhereItIsDrawn) {
  NodeRecorder saved = node_recorder();
  for (NodeRecorder rec : {NodeRecorder(record_node_plainly), NodeRecorder(record_node_paint)}) {
    SetUp();
    node_recorder() = rec;
    View c = card(a, 0x00ff00ffu, 20);
    set_ground_drawn(c, GroundBox{-4, 2, 8, -2});
    std::vector<Box> got = paint(16);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ((Rect{got[0].x, got[0].y, got[0].w, got[0].h}), (Rect{-4, 12, 108, 18}));
    set_ground_drawn(c, GroundBox{});
    got = paint(32);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ((Rect{got[0].x, got[0].y, got[0].w, got[0].h}), (Rect{0, 10, 100, 20}));
  }
  node_recorder() = saved;
}

}  // namespace
}  // namespace ulra
