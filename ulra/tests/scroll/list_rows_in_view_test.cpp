// A page's list in a vertical scroll box: rows out of the box's view hold their colour
// getters, so a write every row reads runs the rows in view; scrolling a row in shows the
// value written while it was away.
#include <gtest/gtest.h>

#include <vector>

#include "scroll/scroll_box.h"
#include "scroll/scroll_state.h"
#include "view/binding.h"
#include "view/rows_in_view.h"

#include "../view/input_support.h"

namespace ulra {
namespace {

constexpr uint32_t kPlain = 0x202020FFu, kHot = 0x3060F0FFu;

// A box 200 by 300 over 10,000 rows 30 tall: rows 0 to 9 are in view at offset 0.
struct ListBox {
  Tree t;
  Signal<int> selected{-1};
  std::shared_ptr<ScrollState> state;
  std::vector<View> rows;
  double now{0};
  explicit ListBox(bool elastic, int32_t axis) {
    state = ScrollState::make(elastic, false, axis);
    View area = test::box(t.root_view(), 0, 50, 200, 300);
    scroll_area(area, state, ContentBuilder([this](View content) {
                  for (int i = 0; i < 10000; ++i) {
                    rows.push_back(content.child([this, i](View r) {
                      set_height(r, std::optional<double>(30.0));
                      set_ground(r, Live<uint32_t>(
                                        [this, i] { return selected.get() == i ? kHot : kPlain; }));
                    }));
                  }
                }));
    frame();
  }
  void frame() {
    now += 16;
    t.advance_clock(now);
    t.frame(now);
  }
  uint32_t ground(int i) {
    return t.node(rows[static_cast<size_t>(i)].slot).paint.ground.value_or(0);
  }
};

TEST(ListRowsInView, OneWriteRunsTheRowsInViewAndAScrolledRowShowsItsValue) {
  struct Case {
    bool elastic;
    int32_t axis;
    int64_t runs;  // by one write
  } cases[] = {{true, 1, 10}, {false, 1, 10}, {false, 0, 10000}};
  for (const Case& c : cases) {
    ListBox b(c.elastic, c.axis);
    int64_t before = b.t.stats.bindings_run;
    b.selected.set(5000);
    b.frame();
    EXPECT_EQ(b.t.stats.bindings_run - before, c.runs) << c.elastic;
    EXPECT_EQ(b.ground(5000), c.axis ? kPlain : kHot);
    before = b.t.stats.bindings_run;
    b.selected.set(2);
    b.frame();
    EXPECT_EQ(b.ground(2), kHot);
    EXPECT_EQ(b.t.stats.bindings_run - before, c.runs);
    // Rows 4995 to 5004 come into view.
    b.state->scroll_by(b.now, 4995 * 30.0);
    for (int i = 0; i < 3; ++i) b.frame();
    EXPECT_EQ(b.ground(5000), kPlain);
    EXPECT_FALSE(row_waits(b.t, b.rows[5000].id()));
    EXPECT_EQ(row_waits(b.t, b.rows[2].id()), c.axis != 0);
    b.selected.set(5001);
    b.frame();
    EXPECT_EQ(b.ground(5001), kHot);
    EXPECT_EQ(b.ground(2), c.axis ? kHot : kPlain);  // it waits with its old colour
    b.state->scroll_by(b.now, -4995 * 30.0);
    for (int i = 0; i < 3; ++i) b.frame();
    EXPECT_EQ(b.ground(2), kPlain);
  }
}

}  // namespace
}  // namespace ulra
