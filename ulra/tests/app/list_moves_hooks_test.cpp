// The list's side of moves in place: a real list laid over its view, scrolled by less than its
// laid rows cover, is shifted by the gate exactly where a layout would put it, and its own
// state reads as if it had been laid out; a scroll past them, or a fling, is refused.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "frame_watch/frame_record.h"
#include "frame_watch/list_moves.h"
#include "made/made.h"
#include "scroll/list.h"
#include "scroll/list_host.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

constexpr double kRow = 24, kView = 100;

struct ListHooks : ::testing::Test {
  ListState list;
  int32_t list_index = -1;

  void SetUp() override {
    reset_ui_state();
    current_window_tree = WindowTree::make();
    list_move_hooks() = ListMoveHooks{};
    install_list_move_hooks();
    WindowTree& w = window_tree();
    w.frame_count = 1;
    list_index = w.push_node(2);
    w.node(list_index).key_id = 77;
    w.node(list_index).y = 10;
    w.node(list_index).laid_width = 200;
    w.node(list_index).laid_height = kView;
    list.reset_rows(400, kRow);
    list.make_row = [](WindowTree& win, int32_t row) {
      const int32_t i = win.push_node(1);
      win.node(i).row_index = row;
      win.node(i).height_rule = BoxSize::fixed(kRow);
      return i;
    };
    // Made rows, so that each is a kept row the paint puts back.
    list.row_item = [](int32_t row) { return MadeItem::of(row); };
    list_record_made(w, list, list_index);
    lay_out();
    frame_record().kept_rows_on = 1;
  }
  void lay_out() { list_layout_rows(window_tree(), list, list_index, 0, 10, 200, kView); }
  std::vector<double> row_tops() {
    WindowTree& w = window_tree();
    std::vector<double> out;
    for (int32_t c = w.node(list_index).first_child; c >= 0; c = w.node(c).next_sibling)
      out.push_back(w.node(c).y);
    return out;
  }
  std::string gate() {
    return list_move_gate(window_tree(), false, [](double v) { return v; });
  }
};

TEST_F(ListHooks, AShiftInPlaceLeavesTheRowsAndTheListWhereALayoutWould) {
  ASSERT_EQ(list.laid_rows.size(), 5u);
  EXPECT_TRUE(list_move_hooks().moved_lists(window_tree()).empty());
  for (double step : {5.0, 7.5, -3.0}) {
    list.pending_delta = step;
    ASSERT_EQ(list_move_hooks().moved_lists(window_tree()), std::vector<int32_t>{77}) << step;
    ASSERT_EQ(gate(), "") << step;
    const std::vector<double> shifted = row_tops();
    const double offset = list.anchor_offset;
    EXPECT_TRUE(list_move_hooks().moved_lists(window_tree()).empty()) << step;
    // Laid out again from where the move left it: the same rows in the same places.
    lay_out();
    EXPECT_EQ(row_tops(), shifted) << step;
    EXPECT_EQ(list.anchor_offset, offset) << step;
    EXPECT_EQ(list.pending_delta, 0) << step;
  }
  EXPECT_EQ(list.anchor_offset, 9.5);
}

TEST_F(ListHooks, AMoveTheRowsCannotCoverOrThatIsNotAPlainScrollIsRefused) {
  struct Case {
    const char* name;
    std::function<void(ListState&)> move;
    std::string answer;
  } cases[] = {
      {"past the first row's bottom", [](ListState& l) { l.pending_delta = 30; }, "past an edge"},
      {"up past the top row", [](ListState& l) { l.pending_delta = -1; }, "past an edge"},
      {"a fling",
       [](ListState& l) {
         l.pending_delta = 5;
         l.velocity = 0.5;
       },
       "moving"},
      {"a wheel ease",
       [](ListState& l) {
         l.pending_delta = 5;
         l.ease_distance = 40;
       },
       "moving"},
  };
  for (const Case& c : cases) {
    list.velocity = list.ease_distance = 0;
    list.pending_delta = 0;
    lay_out();
    c.move(list);
    const std::vector<double> before = row_tops();
    EXPECT_EQ(gate(), c.answer) << c.name;
    EXPECT_EQ(row_tops(), before) << c.name;
    EXPECT_NE(list.pending_delta, 0) << c.name;
  }
}

// After each paint the frame record says whether kept rows could be put back; with reuse off
// no move is shifted in place.
TEST_F(ListHooks, NoMoveInPlaceWhileKeptRowsAreNotPutBack) {
  MadeState& made = made_state();
  const MadeState before = made;
  WindowTree& w = window_tree();
  made.no_reuse = true;
  window_host_hooks().after_paint(w);
  EXPECT_EQ(frame_record().kept_rows_on, 0);
  list.pending_delta = 5;
  EXPECT_EQ(gate(), "nodes off");
  made.no_reuse = false;
  window_host_hooks().after_paint(w);
  EXPECT_EQ(frame_record().kept_rows_on, 1);
  EXPECT_EQ(gate(), "");
  made = before;
}
}  // namespace
}  // namespace ulra
