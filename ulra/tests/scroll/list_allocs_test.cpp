// Laying a list again allocates nothing once its tables have grown: the rows it keeps from the
// last layout and the rows it lays now live in storage reused from layout to layout.
// Its own program: it links the allocation counter, which replaces the global allocation
// functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "scroll/list.h"
#include "ulra/testing/alloc_count/alloc_count.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

// A list record at index 0, 100 wide and 200 high, over rows 20 high whose records go back
// to a free list and are made again from it.
struct Rows {
  WindowTree w;
  ListState list;
  std::vector<int32_t> free_nodes;
  int32_t built = 0;

  explicit Rows(int32_t rows) {
    auto root = std::make_unique<UiNode>();
    root->kind = 2;
    w.nodes.push_back(std::move(root));
    w.node_count = 1;
    list.reset_rows(rows, 20);
    free_nodes.reserve(64);
    list.make_row = [this](WindowTree& win, int32_t) {
      ++built;
      int32_t i;
      if (!free_nodes.empty()) {
        i = free_nodes.back();
        free_nodes.pop_back();
      } else {
        i = int32_t(win.nodes.size());
        win.nodes.push_back(std::make_unique<UiNode>());
        win.node_count = int32_t(win.nodes.size());
      }
      win.node(i).height_rule = BoxSize::fixed(20);
      return i;
    };
    list.release_row = [this](WindowTree&, int32_t node) { free_nodes.push_back(node); };
  }
  void lay() {
    ++w.frame_count;
    list_layout_rows(w, list, 0, 0, 0, 100, 200);
  }
};

TEST(ListAllocations, LayingTheRowsAgainAllocatesNothing) {
  Rows r(10000);
  for (int i = 0; i < 3; ++i) r.lay();
  const int32_t built = r.built;
  EXPECT_EQ(testing::allocations_of([&] {
              for (int i = 0; i < 5; ++i) r.lay();
            }),
            0u)
      << "steady layouts";
  EXPECT_EQ(r.built, built) << "every row was kept";
  const std::vector<int32_t> shown = r.list.laid_rows;

  // Scrolling by less than a row at a time brings rows in and lets rows go, to the free list
  // and back.
  for (int i = 0; i < 4; ++i) {
    list_scroll_by(r.w, r.list, 7);
    r.lay();
  }
  // The scroll itself tells its motion; the layouts that follow are what is counted.
  uint64_t scrolled = 0;
  for (int i = 0; i < 10; ++i) {
    list_scroll_by(r.w, r.list, 7);
    scrolled += testing::allocations_of([&] { r.lay(); });
  }
  EXPECT_EQ(scrolled, 0u) << "scrolled layouts";
  EXPECT_NE(r.list.laid_rows, shown);
  // Each row shown is laid once, top to bottom, with a record of its own.
  for (size_t i = 1; i < r.list.laid_rows.size(); ++i)
    EXPECT_EQ(r.list.laid_rows[i], r.list.laid_rows[i - 1] + 1);
  std::vector<int32_t> nodes = r.list.laid_nodes;
  std::sort(nodes.begin(), nodes.end());
  EXPECT_EQ(std::adjacent_find(nodes.begin(), nodes.end()), nodes.end());
}

}  // namespace
}  // namespace ulra
