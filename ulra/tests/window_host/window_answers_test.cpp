// Small window operations whose callers live with the app or the retained rows: what each
// answers or leaves behind.
#include <gtest/gtest.h>

#include <memory>

#include "signals/watch.h"
#include "ulra/testing/test_host.h"
#include "view/tree.h"
#include "window/frame_marks.h"
#include "window/pointer_kind.h"
#include "window/window_tree.h"
#include "window_host/layer_paint.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

// Calls small window operations one at a time and checks the answer or the state each leaves
// behind, including for ids and indices that stand for nothing. The fixture puts a fresh window
// tree in place and afterwards restores the one it found, along with an empty layer paint state.
struct WindowAnswers : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  std::shared_ptr<WindowTree> was;
  void SetUp() override {
    host = testing::install_test_host();
    was = current_window_tree;
    current_window_tree = WindowTree::make();
  }
  void TearDown() override {
    layer_paint_state() = LayerPaintState{};
    current_window_tree = was;
  }
};

TEST_F(WindowAnswers, TheBaseColourComesFromItsThreeBytes) {
  // Each byte is divided by 255: 0x33 is 51 and gives 0.2, 0x66 is 102 and gives 0.4, 0xcc is 204
  // and gives 0.8.
  set_clear_rgb(0x3366cc);
  EXPECT_DOUBLE_EQ(window_tree().clear_rgb[0], 0.2);
  EXPECT_DOUBLE_EQ(window_tree().clear_rgb[1], 0.4);
  EXPECT_DOUBLE_EQ(window_tree().clear_rgb[2], 0.8);
  set_clear_rgb(0x7f000000 | 0xff);  // the top byte is not a colour
  EXPECT_DOUBLE_EQ(window_tree().clear_rgb[0], 0);
  EXPECT_DOUBLE_EQ(window_tree().clear_rgb[2], 1);
}

TEST_F(WindowAnswers, ReleasingABindingStopsItAndEmptiesTheSlot) {
  Watch slot([] {});
  // A copy shares the watch with the slot, so it can still tell that the watch was stopped after
  // the slot has been emptied.
  Watch held = slot;
  release_binding(slot);
  EXPECT_TRUE(held.is_stopped());
  EXPECT_FALSE(slot);
  release_binding(slot);  // an empty slot stays empty
  EXPECT_FALSE(slot);
}

TEST_F(WindowAnswers, ARecordIsLayerStampedOnlyWithThisPaintsStamp) {
  LayerPaintState& s = layer_paint_state();
  s.layer_stamp = 4;
  // Record 0 carries the current stamp 4; record 1 carries 3, from another paint, and so does not
  // count.
  s.record_stamps = {4, 3};
  EXPECT_TRUE(layer_stamped(window_tree(), 0));
  EXPECT_FALSE(layer_stamped(window_tree(), 1));
  EXPECT_FALSE(layer_stamped(window_tree(), 2));  // past the list
  EXPECT_FALSE(layer_stamped(window_tree(), -1));
}

TEST_F(WindowAnswers, ADeadNodeHasNoPaintFlags) {
  Tree tree;
  const NodeId root{0, tree.node(0).generation};
  tree.node(0).paint_flag = 6;
  EXPECT_EQ(node_paint_flags(tree, root), 6);
  // The slot exists and holds flags 6, but the generation differs, so the id names another node
  // and the answer is 0. Slot 40 is past the tree's nodes and gives 0 too.
  EXPECT_EQ(node_paint_flags(tree, NodeId{0, root.generation + 1}), 0);
  EXPECT_EQ(node_paint_flags(tree, NodeId{40, 0}), 0);
}

}  // namespace
}  // namespace ulra
