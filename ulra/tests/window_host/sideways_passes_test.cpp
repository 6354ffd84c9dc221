// After the layout the window registers the boxes its records stand for and keeps them, and
// a node the focus moves to is brought into view through them.
#include <gtest/gtest.h>

#include <memory>

#include "app/services.h"
#include "app/tree_services.h"
#include "input/input_window.h"
#include "scroll/sideways.h"
#include "ulra/testing/test_host.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

struct SidewaysPasses : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  std::shared_ptr<WindowTree> was;
  void SetUp() override {
    host = testing::install_test_host();
    app_services_reset();
    app_services_install();
    was = current_window_tree;
    current_window_tree = std::make_shared<WindowTree>();
  }
  void TearDown() override {
    current_window_tree = was;
    app_services_reset();
  }
  WindowTree& w() { return *current_window_tree; }
  int32_t add(int32_t parent, double y, double height, int32_t id = 0) {
    auto n = std::make_unique<UiNode>();
    n->parent = parent;
    n->y = y, n->laid_width = 300, n->laid_height = height;
    n->key_id = id;
    const int32_t i = int32_t(w().nodes.size());
    w().nodes.push_back(std::move(n));
    w().node_count = i + 1;
    return i;
  }
};

TEST_F(SidewaysPasses, TheLayoutStepKeepsTheBoxesAndTheFocusBringsANodeIntoView) {
  add(-1, 0, 1000);
  const int32_t box = add(0, 0, 200);
  const int32_t content = add(box, 0, 900);
  add(content, 700, 40, 77);
  w().node(box).sideways_id = 5;
  w().node(box).content_index = content;
  auto b = std::make_shared<SidewaysBox>();
  b->axis = 1;
  w().sideways_boxes[5] = b;
  // A box no record stands for goes at the first pass.
  w().sideways_boxes[6] = std::make_shared<SidewaysBox>();

  ASSERT_TRUE(input().hooks.bring_into_view);
  input().hooks.bring_into_view(77);
  ASSERT_EQ(w().in_view_requests.size(), 1u);
  run_post_layout();
  EXPECT_EQ(b->box_index, box);
  EXPECT_EQ(b->max_offset, 700);
  EXPECT_EQ(w().sideways_boxes.count(6), 0u);
  // The node runs 700 to 740 in a 200 tall box: its end comes to the box's end.
  EXPECT_EQ(b->offset, 540);
}

}  // namespace
}  // namespace ulra
