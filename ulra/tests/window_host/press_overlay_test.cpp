// Press overlays: a pressed node with a press effect gets it painted over its box after the
// window's paint; the memo puts the same instances out again while its key holds.
#include <gtest/gtest.h>

#include <memory>

#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "rides/rides.h"
#include "ulra/testing/test_host.h"
#include "view/binding.h"
#include "window/pointer_kind.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/paint_pass.h"
#include "window_host/press_overlay.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

// Paints a one-button tree through the whole window pass and counts the instances that come out,
// so an overlay shows as one instance more than the button alone. The fixture gives each test a
// fresh 800 by 600 window at scale 1 and empties the state the pass shares, such as side tables,
// clip stack, hooks, lists and the overlay memo with its counters. The tests press the button as
// the tree's press target or as a held press, then paint again. The memo test also calls the
// memo's painter directly, and the key test paints nothing.
struct PressOverlay : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  std::shared_ptr<Tree> tree;
  void SetUp() override {
    host = testing::install_test_host();
    current_window_tree = WindowTree::make();
    w().width = 800;
    w().height = 600;
    w().scale = 1;
    window_size = {800, 600};
    clear_all_side_tables();
    rides() = RideState{};
    clip_stack().numbers.clear();
    paint_pass_hooks() = PaintPassHooks{};
    paint_pass_lists() = PaintPassLists{};
    overlay_memo_reset();
    overlay_state() = OverlayState{};
    paint_extras.clear();
    tree = std::make_shared<Tree>();
    current_view_tree = tree;
  }
  void TearDown() override {
    overlay_memo_reset();
    note_held_press(std::nullopt);
    pointer_is_mouse_override.reset();
    current_view_tree.reset();
    rides() = RideState{};
    clear_all_side_tables();
    paint_extras.clear();
    paint_pass_hooks() = PaintPassHooks{};
    paint_pass_lists() = PaintPassLists{};
  }
  WindowTree& w() { return window_tree(); }
  // The tree's frame runs before the window's paint, and the instance count goes back to 0 between
  // them, so the counts the tests read are of one pass and not a sum over passes.
  void paint(double t = 0) {
    tree->set_size(800, 600, t);
    tree->frame(t);
    w().instances.count = 0;
    window_paint_pass(w(), 0);
  }
  View button(uint32_t ground) {
    return tree->root_view().child([=](View v) {
      set_ground(v, ground);
      set_width(v, std::optional<double>(120));
      set_height(v, std::optional<double>(32));
      set_radius(v, 6.0);
    });
  }
  // Needs at least one instance: a count of 0 would ask for index -1. The pointer leads into the
  // live array, so copy the numbers before painting again.
  const double* last() { return w().instances.at(w().instances.count - 1); }
};

TEST_F(PressOverlay, APressedButtonShowsItsOverlayOverItsBoxOnlyWhilePressed) {
  View b = button(0x2563ebffu);
  // Black with alpha 0x4d, which is 77 of 255 or about 30 %.
  set_press_overlay(b, 0x0000004du);
  paint(0);
  const int32_t rest = w().instances.count;
  EXPECT_EQ(rest, 1) << "not pressed: the button alone";
  tree->set_press_target(b.id());
  paint(16);
  ASSERT_EQ(w().instances.count, rest + 1);
  const double* o = last();
  EXPECT_EQ(o[slot::x], 0);
  EXPECT_EQ(o[slot::y], 0);
  EXPECT_EQ(o[slot::w], 120);
  EXPECT_EQ(o[slot::h], 32);
  EXPECT_EQ(o[slot::radius], 6);
  ASSERT_EQ(overlay_state().pressed_ranges.size(), 1u);
  // The range starts at the count before the overlay went in: 1, so the overlay is the instance at
  // index 1, right after the button.
  EXPECT_EQ(overlay_state().pressed_ranges[0].before, rest);
  tree->set_press_target(NodeId{});
  paint(32);
  EXPECT_EQ(w().instances.count, rest) << "released: the overlay is gone";
}

TEST_F(PressOverlay, APlainPressHeldOnTheButtonShowsTheOverlayToo) {
  View b = button(0x2563ebffu);
  set_press_overlay(b, 0x0000004du);
  paint(0);
  note_held_press(b.id());
  paint(16);
  EXPECT_EQ(w().instances.count, 2);
  note_held_press(std::nullopt);
  paint(32);
  EXPECT_EQ(w().instances.count, 1);
}

TEST_F(PressOverlay, OnlyNodesWithAPressEffectGetAnOverlay) {
  View plain = button(0x2563ebffu);
  paint(0);
  tree->set_press_target(plain.id());
  paint(16);
  EXPECT_EQ(w().instances.count, 1);
  EXPECT_TRUE(overlay_state().pressed_ranges.empty());
}

TEST_F(PressOverlay, TheMemoRestoresWhileTheKeyHoldsAndPaintsWhenItChanges) {
  View b = button(0x2563ebffu);
  set_press_overlay(b, 0x0000004du);
  tree->set_press_target(b.id());
  pointer_is_mouse_override = true;
  paint(0);
  const int32_t paints = overlay_state().paints;
  std::vector<double> first(last(), last() + kInstanceSize);
  // The same key within a pass: the saved instance comes back as it was.
  w().instances.count = 0;
  // Stays pushed for all the direct calls below, so the clip is the same for each and cannot be
  // what makes the memo paint again.
  push_clip(0, 0, 800, 600);  // as inside the pass
  paint_overlays_memo(w(), 0, *tree);
  EXPECT_EQ(overlay_state().paints, paints);
  EXPECT_EQ(overlay_state().restores, 1);
  ASSERT_EQ(w().instances.count, 1);
  EXPECT_EQ(std::vector<double>(last(), last() + kInstanceSize), first);
  // A touch pointer instead of a mouse changes the key: painted again.
  pointer_is_mouse_override = false;
  paint_overlays_memo(w(), 0, *tree);
  EXPECT_EQ(overlay_state().paints, paints + 1);
  // After a reset the next call always paints.
  overlay_memo_reset();
  // The pointer kind is still the one of the call before, so only the reset can cause this paint.
  paint_overlays_memo(w(), 0, *tree);
  EXPECT_EQ(overlay_state().paints, paints + 2);
  pop_clip();
}

TEST_F(PressOverlay, APressOfNoAmountCountsAsZeroInTheKey) {
  View b = button(0x2563ebffu);
  set_press_overlay(b, 0x0000004du);
  std::vector<int32_t> key;
  pressed_overlay_key_list(*tree, key);
  EXPECT_TRUE(key.empty()) << "nothing pressed";
  tree->set_press_target(b.id());
  pressed_overlay_key_list(*tree, key);
  // One pressed node adds three numbers, the last of them its press amount, here 1.
  ASSERT_EQ(key.size(), 3u);
  EXPECT_EQ(key[2], 1);
  EXPECT_EQ(press_amount(*tree, b.id()), 1.0);
  EXPECT_EQ(press_amount(*tree, NodeId{}), 0.0);
}

}  // namespace
}  // namespace ulra
