// The window's key index across window trees: a tree that goes takes its records out of the
// index, so the next tree's build never reaches into records that are gone.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/window_parts.h"
#include "input/input_window.h"
#include "ulra/testing/test_host.h"
#include "window/window_tree.h"
#include "window_host/old_views.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

struct WindowRecords : ::testing::Test {
  std::shared_ptr<testing::TestHost> host = testing::install_test_host();
  void SetUp() override {
    reset_ui_state();
    current_window_tree = WindowTree::make();
    record_by_key.clear();
    // A box holding a keyed row and two records placed by position.
    window_tree_build_hook = [](WindowTree& w) {
      const int32_t box = w.push_node(0);
      with_scope(box, [&] {
        w.take_pooled_entry(0, true, true, 7);
        w.push_node(1);
        w.push_node(1);
      });
    };
  }
  void TearDown() override {
    window_tree_build_hook = place_old_views;
    record_by_key.clear();
    reset_ui_state();
  }
  static void pass(double t) { tree_pass(window_tree(), 800, 600, 2, t, true); }
  static std::vector<uint32_t> keys() {
    std::vector<uint32_t> out;
    const WindowTree& w = window_tree();
    for (int32_t i = 0; i < w.node_count; ++i) out.push_back(w.nodes[size_t(i)]->key);
    return out;
  }
};

TEST_F(WindowRecords, AWindowTreeThatGoesTakesItsRecordsOutOfTheKeyIndex) {
  pass(0);
  pass(16);
  const std::vector<uint32_t> first = keys();
  ASSERT_GE(first.size(), 4u);
  for (uint32_t k : first) ASSERT_NE(record_by_key.find(k), nullptr);

  current_window_tree = WindowTree::make();
  for (uint32_t k : first) EXPECT_EQ(record_by_key.find(k), nullptr);

  // The next tree builds the same records, keyed anew and all its own.
  pass(32);
  pass(48);
  EXPECT_EQ(keys(), first);
  const WindowTree& w = window_tree();
  for (int32_t i = 0; i < w.node_count; ++i)
    EXPECT_EQ(record_by_key.find(w.nodes[size_t(i)]->key), w.nodes[size_t(i)].get());
}

// The window's UI state reset reaches up to the input layer's layer maps: a close still
// pending for a layer of the old tree does not fall on the new tree's layer of that id.
TEST(WindowReset, ResettingTheUiStateDropsTheLayerClosesStillPending) {
  std::shared_ptr<testing::TestHost> host = testing::install_test_host();
  current_input = std::make_shared<InputWindow>();
  window_host_hooks() = WindowHostHooks{};
  install_window_parts();
  input().close_requests[3] = 1;
  input().close_requests[4] = 0;
  reset_ui_state();
  EXPECT_TRUE(input().close_requests.empty());
}

}  // namespace
}  // namespace ulra
