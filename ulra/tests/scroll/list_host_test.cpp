// What the window does for its lists: filing the lists of a frame, the wheel over them, the
// trace lines and the stretch of what an overscrolled list painted.
#include "scroll/list_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "hostapi/host.h"
#include "made/made.h"
#include "motion/drives.h"
#include "paint/instances.h"
#include "runtime/system.h"
#include "scroll/list.h"
#include "scroll/list_motion.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

struct LoggingHost : Host {
  String scroll_log;
  std::vector<String> lines;
  String env(const String& name) override { return name == u"ULRA_SCROLL_LOG" ? scroll_log : u""; }
  void log_line(const String& line) override { lines.push_back(line); }
};

// Record 0 a list of 100 by 200 at (0, 0); record 1 a list of 100 by 50 at (0, 100) inside it.
struct Window {
  WindowTree w;
  ListState outer, inner;
  Window() {
    for (int i = 0; i < 2; ++i) {
      w.nodes.push_back(std::make_unique<UiNode>());
      w.node(i).kind = 2;
      w.node(i).laid_width = 100;
    }
    w.node_count = 2;
    w.node(0).laid_height = 200;
    w.node(1).y = 100;
    w.node(1).laid_height = 50;
    w.node(1).parent = 0;
    outer.reset_rows(1000, 20);
    inner.reset_rows(1000, 20);
    w.frame_count = 1;
    list_record_made(w, outer, 0);
    list_record_made(w, inner, 1);
  }
};

TEST(ListHost, AFrameStampsItsListsAndGivesThemThePlatformsFeel) {
  Window win;
  EXPECT_EQ(win.outer.made_frame, 1);
  EXPECT_EQ(win.outer.feel.kind, 0);  // the test's host is a desktop one
  struct Case {
    int32_t platform, kind;
  } cases[] = {{1, 1}, {2, 2}, {3, 0}, {-1, 0}};
  win.w.scale = 1.5;
  for (const Case& c : cases) {
    ScrollFeel f = platform_scroll_feel(win.w, c.platform);
    EXPECT_EQ(f.kind, c.kind) << c.platform;
    EXPECT_EQ(f.density, 1.5);
  }
}

TEST(ListHost, OnlyListsMadeInTheLastFrameAreFound) {
  Window win;
  EXPECT_EQ(list_by_id(win.w, 0), nullptr);
  win.w.node(1).key_id = 8;
  EXPECT_EQ(list_by_id(win.w, 8), &win.inner);
  EXPECT_EQ(list_of_record(win.w, 0), &win.outer);
  // Lists not made in the last frame are not found.
  win.w.frame_count = 3;
  EXPECT_EQ(list_by_id(win.w, 8), nullptr);
  // Nor is a list that went.
  Window gone;
  gone.w.node(0).key_id = 7;
  auto list = std::make_unique<ListState>();
  list->reset_rows(10, 20);
  list_record_made(gone.w, *list, 0);
  list.reset();
  EXPECT_EQ(list_by_id(gone.w, 7), &gone.outer);
}

TEST(ListHost, TraceLinesOnlyWithTheSwitchAndScrollLinesOnlyOnAChange) {
  auto h = std::make_shared<LoggingHost>();
  set_host(h);
  Window win;
  host_events_reset();
  reset_scroll_log();
  list_release_fling(win.w, win.outer, 1.0, 0);
  list_log_scroll(win.w, &win.outer);
  EXPECT_TRUE(h->lines.empty());

  h->scroll_log = u"1";
  host_events_reset();
  reset_scroll_log();
  win.w.scale = 2;
  ListState fresh;
  fresh.reset_rows(1000, 20);
  list_release_fling(win.w, fresh, 0.5, 0);
  ASSERT_EQ(h->lines.size(), 1u);
  auto [D, T] = fling_spline(0.5 * 1000 * 2, 2);
  EXPECT_EQ(h->lines[0], u"FLING " + number_text(0.5) + u" " + number_text(D / 2) + u" " +
                             number_text(T) + u" scale=2");

  h->lines.clear();
  ListState rest;
  rest.reset_rows(1000, 20);
  rest.anchor_row = 3;
  rest.anchor_offset = 5;
  win.w.frame_ms = 16;
  list_log_scroll(win.w, &rest);
  list_log_scroll(win.w, &rest);  // at rest, unchanged: no second line
  ASSERT_EQ(h->lines.size(), 1u);
  EXPECT_EQ(h->lines[0], u"SCROLL 16 65 0 0");
  rest.velocity = 0.25;
  rest.overscroll = 4;
  rest.overscroll_side = -1;
  list_log_scroll(win.w, &rest);
  ASSERT_EQ(h->lines.size(), 2u);
  EXPECT_EQ(h->lines[1], u"SCROLL 16 65 -4 0.25");
  list_log_scroll(win.w, nullptr);
  EXPECT_EQ(h->lines.size(), 2u);
  // Another window keeps its own last position: the same place at rest is its first line,
  // and its line does not make the first window's repeat.
  Window second;
  second.w.frame_ms = 16;
  rest.velocity = 0;
  rest.overscroll = 0;
  rest.overscroll_side = 0;
  list_log_scroll(win.w, &rest);
  ASSERT_EQ(h->lines.size(), 2u);  // at rest where it was last told
  list_log_scroll(second.w, &rest);
  ASSERT_EQ(h->lines.size(), 3u);
  EXPECT_EQ(h->lines[2], u"SCROLL 16 65 0 0");
  list_log_scroll(win.w, &rest);
  list_log_scroll(second.w, &rest);
  EXPECT_EQ(h->lines.size(), 3u);
  EXPECT_EQ(traced_list(win.w), &win.inner);
  set_host(nullptr);
  host_events_reset();
  reset_scroll_log();
}

TEST(ListHost, AStretchingListStretchesWhatItPaintedAndKeepsClipsInside) {
  Window win;
  InstanceArray& in = win.w.instances;
  in.numbers.assign(size_t(kInstanceSize) * 3, 0.0);
  in.count = 3;
  double* before = in.at(0);
  before[1] = 500;  // painted before the list: untouched
  for (int i = 1; i < 3; ++i) {
    double* p = in.at(i);
    p[1] = 50;
    p[3] = 20;
    p[17] = 10;   // a clip top inside the list's clip
    p[19] = 300;  // a clip bottom at the list's clip: kept
    p[52] = 60;
    p[53] = 10;
  }
  ListState list;
  list.feel.kind = 2;
  list.overscroll = 0.5;
  list.overscroll_side = 1;
  const double g = stretch_amount(0.5);
  auto map = [&](double v) { return stretch_map(g, v / 200) * 200; };
  list_stretch_paint(win.w, list, 1, 0, 200, 0, 300);
  EXPECT_EQ(in.at(0)[1], 500);
  for (int i = 1; i < 3; ++i) {
    const double* p = in.at(i);
    EXPECT_DOUBLE_EQ(p[1], map(50));
    EXPECT_DOUBLE_EQ(p[3], map(70) - map(50));
    EXPECT_DOUBLE_EQ(p[17], map(10));
    EXPECT_EQ(p[19], 300);
    EXPECT_DOUBLE_EQ(p[52], map(60));
    EXPECT_DOUBLE_EQ(p[53], map(70) - map(60));
  }
  EXPECT_GT(in.at(1)[1], 50);  // pulled down from the top
  // Other feels, and a list with no height, paint as they are.
  const double y = in.at(1)[1];
  list.feel.kind = 1;
  list_stretch_paint(win.w, list, 1, 0, 200, 0, 300);
  list.feel.kind = 2;
  list_stretch_paint(win.w, list, 1, 0, 0, 0, 300);
  EXPECT_EQ(in.at(1)[1], y);
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

TEST(ListMadeRows, RowsArePutBackUnchangedAndMadeAgainWhenTheirItemChanges) {
  auto w = WindowTree::make();
  std::shared_ptr<WindowTree> saved = current_window_tree;
  current_window_tree = w;
  record_by_key.clear();
  reset_made();
  made_state().drop_all = true;
  ListState list;
  list.reset_rows(100, 20);
  int made = 0;
  int item_of_row_1 = 1;
  list.make_row = [&](WindowTree& win, int32_t) {
    ++made;
    const int32_t i = win.push_node(0);
    win.node(i).height_rule = BoxSize::fixed(20);
    return i;
  };
  list.row_item = [&](int32_t row) { return MadeItem::of(row == 1 ? item_of_row_1 : 0); };
  auto frame = [&] {
    ++w->frame_count;
    w->frame_running = w->building = true;
    begin_build(*w, 800, 600, [&] {
      const int32_t at = w->push_node(2);
      w->node(at).key_id = 3;
      with_scope(at, [&] { list_layout_rows(*w, list, at, 0, 0, 100, 60); });
    });
    w->frame_running = w->building = false;
    evict_unused_made(*w);
    made_state().drop_all = false;
    made_state().dirty = false;
  };
  frame();
  const int first = made;
  EXPECT_GE(first, 3);
  EXPECT_EQ(list.rows_built, first);
  frame();
  EXPECT_EQ(made, first);  // every row put back
  ASSERT_EQ(list.laid_rows[1], 1);
  EXPECT_EQ(w->node(list.laid_nodes[1]).y, 20);
  EXPECT_EQ(w->node(list.laid_nodes[1]).laid_height, 20);
  item_of_row_1 = 2;
  frame();
  EXPECT_EQ(made, first + 1);  // only the changed row
  reset_made();
  record_by_key.clear();
  current_window_tree = saved;
}

}  // namespace
}  // namespace ulra
