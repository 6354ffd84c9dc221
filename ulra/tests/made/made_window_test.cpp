// The window host's frames with made records: put back while unchanged, filled again when a
// read changes, let go after a frame that did not build them.
#include <gtest/gtest.h>

#include "made/made.h"
#include "made/made_parts.h"
#include "signals/signal.h"
#include "ulra/testing/test_host.h"
#include "window/window_tree.h"
#include "window_host/old_views.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

struct MadeWindow : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  void SetUp() override {
    host = testing::install_test_host();
    reset_ui_state();
    current_window_tree = WindowTree::make();
    record_by_key.clear();
    reset_made();
    made_parts_reset();
    window_host_hooks() = WindowHostHooks{};
  }
  void TearDown() override {
    made_parts_reset();
    reset_made();
    record_by_key.clear();
    reset_ui_state();
    window_tree_build_hook = place_old_views;
  }
  WindowTree& w() { return window_tree(); }
  void pass(double t) { tree_pass(w(), 800, 600, 2, t, true); }
  int32_t leaf_index() {
    for (int32_t i = 0; i < w().node_count; ++i)
      if (w().node(i).text == u"leaf") return i;
    return -1;
  }
};

TEST_F(MadeWindow, AnIslandIsPutBackUntilItsReadChangesAndGoesWhenNoLongerBuilt) {
  Signal<int> shown{1};
  int fills = 0;
  bool build = true;
  window_tree_build_hook = [&](WindowTree& win) {
    if (!build) return;
    MadeNodeArgs a;
    a.id = 9;
    a.pinned = true;
    a.label = "island";
    make_made_node(win, a, [&] {
      ++fills;
      (void)shown.get();
      int32_t leaf = win.push_node(1);
      win.node(leaf).text = u"leaf";
    });
  };
  pass(0);  // the first frame keeps nothing back, but records the fill
  EXPECT_EQ(fills, 1);
  int32_t at = leaf_index();
  ASSERT_GE(at, 0);
  UiNode* leaf = w().nodes[size_t(at)].get();
  pass(16);
  EXPECT_EQ(fills, 1);  // put back: the fill did not run
  EXPECT_EQ(w().nodes[size_t(at)].get(), leaf);
  shown.set(2);
  pass(32);
  EXPECT_EQ(fills, 2);
  EXPECT_GE(leaf_index(), 0);
  ASSERT_NE(made_record(MadeKey{9, -1}), nullptr);
  build = false;
  pass(48);
  EXPECT_EQ(made_record(MadeKey{9, -1}), nullptr);
  EXPECT_EQ(leaf_index(), -1);
}

TEST_F(MadeWindow, AnotherWindowStartsTheRecordsAfresh) {
  int fills = 0;
  window_tree_build_hook = [&](WindowTree& win) {
    MadeNodeArgs a;
    a.id = 4;
    a.pinned = true;
    make_made_node(win, a, [&] { ++fills; });
  };
  pass(0);
  pass(16);
  EXPECT_EQ(fills, 1);
  // The records watched for the first window; the old window goes with them.
  current_window_tree = WindowTree::make();
  record_by_key.clear();  // the key index is the old window's, as on every window change
  pass(32);
  pass(48);
  EXPECT_EQ(fills, 2);
  EXPECT_EQ(made_state().kept, 1);
}

TEST_F(MadeWindow, AMadePartIsPutBackAcrossFramesAndFilledAgainWhenItsReadChanges) {
  Signal<int> shown{1};
  int makes = 0, fills = 0;
  window_tree_build_hook = [&](WindowTree&) {
    made_part_fill("badge", [&] {
      ++makes;
      PartHolder h;
      h.fill = [&](WindowTree& win) {
        ++fills;
        int32_t i = win.push_node(1);
        win.node(i).text = shown.get() == 1 ? u"one" : u"two";
      };
      return h;
    });
  };
  pass(0);
  UiNode* record = w().nodes[1].get();
  pass(16);
  pass(32);
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(w().nodes[1].get(), record);
  EXPECT_EQ(w().node(1).parent, 0);
  shown.set(2);
  pass(48);
  EXPECT_EQ(fills, 2);
  EXPECT_EQ(w().node(1).text, u"two");
  EXPECT_EQ(makes, 1);
}

}  // namespace
}  // namespace ulra
