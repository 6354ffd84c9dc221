// The list operations other parts call by a list's id: the wheel distance added while the ease
// runs, the auto-scroll speed, the focused field among the rows, and a list's row records.
#include "scroll/list_ops.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "scroll/list.h"
#include "scroll/list_host.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

// Record 0 a list (id 7) with two row boxes 1 and 2, each holding one child: 3 a box, 4 a text
// field (id 42) at y 130 in the second row.
struct Window {
  WindowTree w;
  ListState list;
  Window() {
    for (int i = 0; i < 5; ++i) w.nodes.push_back(std::make_unique<UiNode>());
    w.node_count = 5;
    w.node(0).kind = 2;
    w.node(0).key_id = 7;
    w.node(0).laid_width = 100;
    w.node(0).laid_height = 200;
    link(0, 1);
    link(0, 2);
    link(1, 3);
    link(2, 4);
    w.node(1).key = 11;
    w.node(2).key = 12;
    w.node(2).y = 120;
    w.node(4).kind = 3;
    w.node(4).key_id = 42;
    w.node(4).y = 130;
    w.node(4).laid_height = 24;
    list.reset_rows(100, 20);
    w.frame_count = 1;
    list_record_made(w, list, 0);
  }
  void link(int32_t parent, int32_t child) {
    w.node(child).parent = parent;
    w.append_child_record(parent, child);
  }
};

TEST(ListOps, WheelDistancesAddUpWhileTheEaseRunsAndStartAfreshOnceItSettled) {
  Window win;
  win.w.frame_ms = 1000;
  list_wheel_add(win.w, 7, 100, 1000);
  const double v = win.list.ease_velocity;
  list_wheel_add(win.w, 7, 100, 1000);  // no time between: nothing travelled yet
  EXPECT_DOUBLE_EQ(win.list.ease_distance, 200);
  EXPECT_DOUBLE_EQ(win.list.ease_velocity, v);
  // Long after, the ease has settled: the next distance is all that is pending.
  win.w.frame_ms = 60000;
  list_wheel_add(win.w, 7, 50, 60000);
  EXPECT_NEAR(win.list.ease_distance, 50, 1e-6);
  // An id no list has changes nothing.
  list_wheel_add(win.w, 8, 30, 60000);
  EXPECT_NEAR(win.list.ease_distance, 50, 1e-6);
}

TEST(ListOps, AnUnchangedAutoScrollSpeedKeepsItsStartTime) {
  Window win;
  win.w.frame_ms = 500;
  list_autoscroll_of(win.w, 7, 0.3);
  EXPECT_EQ(win.list.autoscroll_speed, 0.3);
  EXPECT_EQ(win.list.autoscroll_time, 500);
  win.w.frame_ms = 900;
  list_autoscroll_of(win.w, 7, 0.3);
  EXPECT_EQ(win.list.autoscroll_time, 500);
  list_autoscroll_of(win.w, 7, 0.5);  // a change while running keeps the start too
  EXPECT_EQ(win.list.autoscroll_time, 500);
  EXPECT_EQ(win.list.autoscroll_speed, 0.5);
}

TEST(ListOps, TheFocusedFieldIsRememberedOnTouchOnly) {
  Window win;
  win.w.focused_id = 42;
  struct Case {
    const char* name;
    bool mouse;
    std::vector<int32_t> rows;
    int64_t row_key;
  } cases[] = {
      {"touch: the second row holds it", false, {1, 2}, 12},
      {"a mouse remembers nothing", true, {1, 2}, -1},
  };
  for (const Case& c : cases) {
    FocusedFieldNote note;
    note_focused_field(win.w, note, c.rows, 100, c.mouse);
    EXPECT_EQ(note.row_key, c.row_key) << c.name;
    if (c.row_key < 0) continue;
    EXPECT_EQ(note.focused_id, 42) << c.name;
    EXPECT_EQ(note.row_offset, 20) << c.name;
    EXPECT_EQ(note.field_offset, 10) << c.name;
    EXPECT_EQ(note.field_height, 24) << c.name;
  }
  // Scrolled out of the rows laid now, the note for the same field stays; for another focus
  // it goes.
  FocusedFieldNote note;
  note_focused_field(win.w, note, {1, 2}, 100, false);
  note_focused_field(win.w, note, {1}, 100, false);
  EXPECT_EQ(note.row_key, 12);
  win.w.focused_id = 43;
  note_focused_field(win.w, note, {1}, 100, false);
  EXPECT_EQ(note.row_key, -1);
  // A focused record that is not a text field is not remembered.
  win.w.focused_id = 0;
  win.w.node(3).key_id = 5;
  win.w.focused_id = 5;
  note_focused_field(win.w, note, {1, 2}, 100, false);
  EXPECT_EQ(note.row_key, -1);
}

TEST(ListOps, RowEntriesAreTheFlaggedRecordsElseTheDirectChildren) {
  Window win;
  EXPECT_EQ(list_row_entries(win.w, 0), (std::vector<int32_t>{1, 2}));  // none laid yet
  EXPECT_EQ(list_row_entries(win.w, 0, [](int32_t at) { return at == 3 || at == 4; }),
            (std::vector<int32_t>{3, 4}));
  // A flagged record is not descended into.
  EXPECT_EQ(list_row_entries(win.w, 0, [](int32_t at) { return at == 1 || at == 3; }),
            (std::vector<int32_t>{1}));
  win.list.laid_nodes = {4};
  EXPECT_EQ(list_row_entries(win.w, 0), (std::vector<int32_t>{4}));
}

}  // namespace
}  // namespace ulra
