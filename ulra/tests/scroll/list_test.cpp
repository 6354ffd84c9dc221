// The window tree's virtualised list.
#include "scroll/list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "runtime/env_report.h"
#include "scroll/list_host.h"
#include "window/pointer_kind.h"
#include "window/window_tree.h"
#include "window_layout/layout_pass.h"

namespace ulra {
namespace {

// A list record at index 0, 100 wide and 200 high, with rows that are boxes of the heights
// given; records of rows that go are reused.
struct ListFixture {
  WindowTree w;
  ListState list;
  std::vector<double> row_heights;
  std::vector<int32_t> free_nodes;
  int32_t built = 0;

  ListFixture(int32_t rows, double height, double estimate = 20) {
    auto root = std::make_unique<UiNode>();
    root->kind = 2;
    w.nodes.push_back(std::move(root));
    w.node_count = 1;
    row_heights.assign(size_t(rows), height);
    list.reset_rows(rows, estimate);
    list.make_row = [this](WindowTree& win, int32_t row) {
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
      win.node(i).height_rule = BoxSize::fixed(row_heights[size_t(row)]);
      return i;
    };
    list.release_row = [this](WindowTree&, int32_t node) { free_nodes.push_back(node); };
  }
  // One frame's layout; `lay_again` lays the list once more in the same frame.
  void lay() {
    ++w.frame_count;
    lay_again();
  }
  void lay_again() { list_layout_rows(w, list, 0, 0, 0, 100, 200); }
  double y_of(int32_t row) {
    for (size_t i = 0; i < list.laid_rows.size(); ++i)
      if (list.laid_rows[i] == row) return w.node(list.laid_nodes[i]).y;
    return -1;
  }
};

TEST(List, HeightTree) {
  ListState s;
  s.reset_rows(10, 20);
  EXPECT_EQ(s.top_of_row(3), 60);
  EXPECT_EQ(s.content_height(), 200);
  s.set_row_height(1, 50);
  EXPECT_EQ(s.top_of_row(3), 90);
  EXPECT_EQ(s.height_changes, 1);
  s.set_row_height(1, 50);
  EXPECT_EQ(s.height_changes, 1);
  EXPECT_EQ(s.heights_version.untracked(), 1);  // readers hear of changes only
  EXPECT_EQ(s.row_at(0), 0);
  EXPECT_EQ(s.row_at(69.9), 1);
  EXPECT_EQ(s.row_at(70), 2);
  EXPECT_EQ(s.row_at(1e9), 9);
}

TEST(List, EmptyAndShortLists) {
  ListFixture empty(0, 20);
  empty.lay();
  EXPECT_TRUE(empty.list.at_end);
  EXPECT_EQ(empty.list.anchor_row, 0);
  EXPECT_EQ(empty.list.first_visible, -1);

  ListFixture few(3, 20);
  few.lay();
  EXPECT_EQ(few.y_of(0), 0);
  EXPECT_TRUE(few.list.at_end);
  ListFixture bottom(3, 20);
  bottom.list.start_at_bottom = true;
  bottom.lay();
  EXPECT_EQ(bottom.y_of(2), 180);
  EXPECT_TRUE(bottom.list.at_end);
}

TEST(List, PendingPastTheEndAndJumpToEnd) {
  ListFixture f(50, 20);
  f.lay();
  list_scroll_by(f.w, f.list, 5000);
  f.lay();
  EXPECT_EQ(f.y_of(49), 180);
  EXPECT_TRUE(f.list.at_end);
  EXPECT_EQ(f.list.end_gap, 5000 - 800);
  f.list.scroll_to_top();
  f.lay();
  EXPECT_EQ(f.y_of(0), 0);
  f.list.jump_to_end();
  f.lay();
  EXPECT_EQ(f.y_of(49), 180);
  EXPECT_EQ(f.list.first_visible, 40);
  EXPECT_EQ(f.list.last_visible, 49);
}

TEST(List, SameLayoutTwiceAndHeightsAboveTheAnchor) {
  ListFixture f(100, 20);
  list_scroll_by(f.w, f.list, 410);
  f.lay();
  int32_t anchor = f.list.anchor_row;
  double offset = f.list.anchor_offset;
  double y = f.y_of(30);
  f.lay_again();
  EXPECT_EQ(f.list.anchor_row, anchor);
  EXPECT_EQ(f.list.anchor_offset, offset);
  EXPECT_EQ(f.y_of(30), y);
  // A row above the anchor grows: what shows stays where it was.
  f.list.set_row_height(3, 80);
  f.lay();
  EXPECT_EQ(f.list.anchor_row, anchor);
  EXPECT_EQ(f.y_of(30), y);
}

// One thumb drag over half of 100,000 rows built every row it passed.
TEST(List, FarDistanceBuildsOnlyTheRowsItShows) {
  ListFixture f(100000, 20);
  f.lay();
  EXPECT_EQ(f.built, 10);
  f.built = 0;
  list_scroll_by(f.w, f.list, 50000 * 20.0);
  f.lay();
  EXPECT_LE(f.built, 11);
  EXPECT_EQ(f.list.first_visible, 50000);
  EXPECT_EQ(f.y_of(50000), 0);
  // Rows measured taller than estimated while jumping stay consistent with the tree.
  ListFixture g(1000, 30, 20);
  list_scroll_by(g.w, g.list, 10000);
  g.lay();
  EXPECT_EQ(g.list.first_visible, 500);
  EXPECT_LE(g.built, 8);
}

TEST(List, Keys) {
  ListFixture f(100, 20);
  f.lay();
  EXPECT_TRUE(list_key_action(f.w, f.list, 16));
  EXPECT_EQ(f.list.pending_delta, 160);
  f.lay();
  EXPECT_EQ(f.list.first_visible, 8);
  f.list.viewport_height = 30;  // a list under 40 px high pages by nothing, not backwards
  list_key_action(f.w, f.list, 16);
  EXPECT_EQ(f.list.pending_delta, 0);
  EXPECT_TRUE(list_key_action(f.w, f.list, 9));
  f.lay();
  EXPECT_EQ(f.list.last_visible, 99);
  EXPECT_TRUE(list_key_action(f.w, f.list, 8));
  f.lay();
  EXPECT_EQ(f.list.first_visible, 0);
  EXPECT_FALSE(list_key_action(f.w, f.list, 42));
}

TEST(List, RowsOnDevicePixelsOnlyWhenTheWindowSnaps) {
  for (bool snaps : {false, true}) {
    ListFixture f(100, 20.1);
    f.w.snaps = snaps;
    f.w.scale = 1.5;
    list_scroll_by(f.w, f.list, 30.3);
    f.lay();
    for (size_t i = 0; i < f.list.laid_nodes.size(); ++i) {
      const UiNode& n = f.w.node(f.list.laid_nodes[i]);
      const double device_y = n.y * 1.5, device_h = n.laid_height * 1.5;
      if (snaps) {
        EXPECT_NEAR(device_y, std::round(device_y), 1e-9) << i;
        EXPECT_NEAR(device_h, std::round(device_h), 1e-9) << i;
        EXPECT_GE(n.laid_height, 20.0) << i;
      } else {
        EXPECT_EQ(f.list.pixel_shift, 0);
        EXPECT_DOUBLE_EQ(n.laid_height, 20.1) << i;
      }
    }
  }
}

// A list moved by a fraction of a device pixel (an offset that moves it) is put back on
// whole pixels, its shift taken from where the rows now lie; without snapping nothing moves.
TEST(List, RowsMovedOffThePixelGridAreSnappedBack) {
  for (bool snaps : {false, true}) {
    ListFixture f(100, 20);
    f.w.snaps = snaps;
    f.w.scale = 1.5;
    list_record_made(f.w, f.list, 0);
    list_scroll_by(f.w, f.list, 30.3);
    f.lay();
    const double first = f.w.node(f.list.laid_nodes[0]).y, was = f.list.pixel_shift;
    shift_subtree(f.w, 0, 0, 0.3);
    list_snap_rows_to_pixels(f.w, 0);
    if (!snaps) {
      EXPECT_DOUBLE_EQ(f.w.node(f.list.laid_nodes[0]).y, first + 0.3);
      continue;
    }
    for (int32_t node : f.list.laid_nodes)
      EXPECT_NEAR(f.w.node(node).y * 1.5, std::round(f.w.node(node).y * 1.5), 1e-9);
    // The rows sit where the move and the new shift put them.
    EXPECT_NEAR(f.w.node(f.list.laid_nodes[0]).y, first - was + 0.3 + f.list.pixel_shift, 1e-9);
    EXPECT_NE(f.list.pixel_shift, was);
  }
}

// Rows 40 high; row 5 holds a 20 px text field with id 77 at its top. A touch pointer.
struct FocusedFieldList : ListFixture {
  FocusedFieldList() : ListFixture(50, 40, 40) {
    pointer_is_mouse_override = false;
    auto rows = list.make_row;
    list.make_row = [this, rows](WindowTree& win, int32_t row) {
      const int32_t i = rows(win, row);
      win.node(i).first_child = win.node(i).last_child = -1;
      if (row != 5) return i;
      win.nodes.push_back(std::make_unique<UiNode>());
      const int32_t c = int32_t(win.nodes.size()) - 1;
      win.node_count = c + 1;
      win.node(c).kind = 3;
      win.node(c).key_id = 77;
      win.node(c).parent = i;
      win.node(c).height_rule = BoxSize::fixed(20);
      win.node(i).first_child = win.node(i).last_child = c;
      return i;
    };
    list.release_row = [](WindowTree&, int32_t) {};
    w.focused_id = 77;
  }
  ~FocusedFieldList() {
    pointer_is_mouse_override.reset();
    device_measure_value = 0;
  }
};

TEST(List, AFocusedFieldIsKeptClearOfTheEdgesWhileTheKeyboardIsUp) {
  FocusedFieldList f;
  list_scroll_by(f.w, f.list, 100);
  f.lay();
  ASSERT_EQ(f.y_of(5), 100);
  EXPECT_EQ(f.list.focus_row, 5);
  EXPECT_EQ(f.list.focus_row_top, 100);
  EXPECT_EQ(f.list.focus_node_top, 0);
  EXPECT_EQ(f.list.focus_node_height, 20);

  // The keyboard is up: the field's bottom goes 16 px above the bottom margin.
  device_measure_value = 300;
  f.list.bottom_margin = 120;
  f.lay();
  EXPECT_EQ(f.y_of(5), 44);
  EXPECT_EQ(f.list.focus_row_top, 44);
  // Where both edges cannot hold, the top wins: 16 px below the top margin.
  f.list.top_margin = 100;
  f.lay();
  EXPECT_EQ(f.y_of(5), 116);

  // A pending step is not undone.
  f.list.top_margin = 0;
  f.list.pending_delta = 30;
  f.lay();
  EXPECT_EQ(f.y_of(5), 86);

  // A field scrolled out of the rows keeps its record while it has the focus.
  device_measure_value = 0;
  list_scroll_by(f.w, f.list, 1000);
  f.lay();
  EXPECT_LT(f.y_of(5), 0);
  EXPECT_EQ(f.list.focus_row, 5);
  // The focus elsewhere, or a mouse, keeps nothing.
  f.w.focused_id = 78;
  f.lay();
  EXPECT_EQ(f.list.focus_row, -1);
  f.w.focused_id = 77;
  f.list.anchor_row = 5;
  f.list.anchor_offset = 0;
  f.lay();
  EXPECT_EQ(f.list.focus_row, 5);
  pointer_is_mouse_override = true;
  f.lay();
  EXPECT_EQ(f.list.focus_row, -1);
}

// Sections 100 high whose first child, a 20 px header, sticks to the list's top.
TEST(List, AStickyHeaderStaysAtTheTopAndIsPushedUpByItsSectionsEnd) {
  ListFixture f(20, 100);
  f.list.make_row = [&f](WindowTree& win, int32_t) {
    const int32_t row = int32_t(win.nodes.size());
    win.nodes.push_back(std::make_unique<UiNode>());
    win.nodes.push_back(std::make_unique<UiNode>());
    win.node_count = int32_t(win.nodes.size());
    UiNode& r = win.node(row);
    UiNode& h = win.node(row + 1);
    r.height_rule = BoxSize::fixed(100);
    r.first_child = r.last_child = row + 1;
    h.parent = row;
    h.height_rule = BoxSize::fixed(20);
    h.sticky_top = 0;
    ++f.built;
    return row;
  };
  f.list.release_row = nullptr;
  struct Case {
    double scrolled, header_y;
  } cases[] = {{0, 0}, {30, 0}, {80, 0}, {90, -10}, {100, 0}};
  for (const Case& c : cases) {
    f.list.scroll_to_top();
    list_scroll_by(f.w, f.list, c.scrolled);
    f.lay();
    const UiNode& first = f.w.node(f.list.laid_nodes.front());
    EXPECT_NEAR(f.w.node(first.first_child).y, c.header_y, 1e-9) << c.scrolled;
  }
}

TEST(List, RowsMadeFromTheBuilderKeepTheirKeysAcrossFramesUnderTheDeclaredContext) {
  // Rows are built in the live window's scopes.
  std::shared_ptr<WindowTree> was = current_window_tree;
  current_window_tree = WindowTree::make();
  WindowTree& w = *current_window_tree;
  auto root = std::make_unique<UiNode>();
  root->kind = 2;
  w.nodes.push_back(std::move(root));
  w.node_count = 1;
  ListState list;
  list.reset_rows(100, 20);
  w.open_parent = 0;
  w.key_seed = 99;
  list_capture_builder_context(w, list);
  w.open_parent = -1;  // the build moved on before the list lays out
  w.key_seed = 17;
  std::vector<int32_t> made_under;
  std::vector<int32_t> keyed_rows_seen;
  list.keyed_rows = std::make_shared<KeyedRows>();
  list.row_builder = [&](WindowTree& win, int32_t row) {
    made_under.push_back(win.open_parent);
    keyed_rows_seen.push_back(current_keyed_row().row);
    const int32_t label = win.take_pooled_entry(1, true, true, 0);
    win.node(label).height_rule = BoxSize::fixed(20);
    win.node(win.open_parent).height_rule = BoxSize::fixed(row == 3 ? 40 : 20);
  };
  // A new width each frame makes every row again.
  auto keys_of_frame = [&](double width) {
    ++w.frame_count;
    list_layout_rows(w, list, 0, 0, 0, width, 200);
    std::map<int32_t, std::pair<uint32_t, uint32_t>> keys;  // row -> (row key, label key)
    for (int32_t i : list.laid_nodes) {
      const UiNode& n = w.node(i);
      EXPECT_EQ(n.parent, 0);
      keys[n.row_index] = {n.key, w.node(n.first_child).key};
    }
    return keys;
  };
  auto first = keys_of_frame(100);
  EXPECT_EQ(first.size(), 9u);   // row 3 is twice as high
  EXPECT_EQ(w.open_parent, -1);  // put back after each row
  EXPECT_EQ(w.key_seed, 17u);
  EXPECT_EQ(current_keyed_row().row, -1);
  for (size_t i = 0; i < keyed_rows_seen.size(); ++i) EXPECT_GE(keyed_rows_seen[i], 0);
  // Rows keyed apart, their children too; the same in the next frame, made in another order.
  std::set<uint32_t> distinct;
  for (auto& [row, k] : first) {
    distinct.insert(k.first);
    distinct.insert(k.second);
  }
  EXPECT_EQ(distinct.size(), 2 * first.size());
  list.anchor_row = 2;
  auto shifted = keys_of_frame(90);
  for (auto& [row, k] : shifted) {
    if (first.count(row)) {
      EXPECT_EQ(first[row], k) << row;
    }
  }
  EXPECT_EQ(shifted.size(), 9u);
  EXPECT_EQ(list.rows_built, 18);
  EXPECT_EQ(shifted.begin()->first, 2);
  current_window_tree = was;
}

}  // namespace
}  // namespace ulra
