// The window's pointer route over a list's scroll bar: hovering the bar's zone shows the bar,
// a press on the thumb grabs it and the moves scroll the list until the release.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "app/window_parts.h"
#include "input/pointer_events.h"
#include "input/selection.h"
#include "paint/clip_stack.h"
#include "scroll/list.h"
#include "scroll/list_host.h"
#include "scroll/scroll_entries.h"
#include "support.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

// A list of 300 rows of 20 px in a 200 x 300 record with id 7; its bar entry, its drag
// region and its thumb's hit rectangle stand as the last frame left them.
struct BarRoute : test::InputFixture {
  ListState rows;
  ScrollEntry entry;
  BarRoute() {
    pointer_is_mouse_override = true;
    current_selection = std::make_shared<SelectionWindow>();
    install_input_parts();
    push_clip_none();
    WindowTree& w = window_tree();
    w.frame_count = 1;
    w.frame_ms = 1000;
    w.height = 600;
    w.nodes.push_back(ui_node_new());
    UiNode& n = *w.nodes.back();
    n.kind = 2;
    n.laid_width = 200;
    n.laid_height = 300;
    n.key_id = 7;
    w.node_count = 1;
    rows.reset_rows(300, 20);
    list_record_made(w, rows, 0);
    entry = *make_scroll_entry(w, 0);
    w.scroll_boxes.push_back(entry);
    w.drag_regions.push_back({7, {0, 0, 200, 300}, false});
    record_thumb_hit(w, entry);
    w.hit_ids.swap(w.hit_ids_next);
    w.hit_rects.swap(w.hit_rects_next);
    w.hit_clips.swap(w.hit_clips_next);
    w.hit_ends.swap(w.hit_ends_next);
    w.hit_flags.swap(w.hit_flags_next);
  }
  ~BarRoute() override {
    pop_clip();
    pointer_is_mouse_override.reset();
  }
  static void at(int32_t kind, double x, double y, double t) {
    tree_pointer_event(kind, x, y, 0, 0, t);
  }
};

TEST_F(BarRoute, HoveringTheZoneShowsTheBarAndDraggingTheThumbScrollsTheList) {
  WindowTree& w = window_tree();
  at(pointer_kind::move, 100, 100, 0);
  EXPECT_EQ(w.hovered_bar, 0);
  at(pointer_kind::move, 195, 100, 1);
  EXPECT_EQ(w.hovered_bar, 7);
  EXPECT_TRUE(rows.scroll_bar.hovered);
  EXPECT_NEAR(rows.scroll_bar.opacity(w.frame_ms + 200, rows.moving_until()), 1, 1e-9);

  const double tx = entry.thumb_x + 1, ty = entry.thumb_y + 5;
  at(pointer_kind::press, tx, ty, 2);
  EXPECT_EQ(input().bar_drag, 7);
  EXPECT_TRUE(rows.scroll_bar.dragging);
  EXPECT_EQ(input().press_target, 0);
  EXPECT_TRUE(input().drag_candidates.empty());

  at(pointer_kind::move, tx, ty + 10, 3);
  EXPECT_DOUBLE_EQ(rows.pending_delta, 10 * entry.ratio);
  at(pointer_kind::move, tx - 40, ty + 10, 4);  // sideways only
  EXPECT_DOUBLE_EQ(rows.pending_delta, 10 * entry.ratio);

  w.frame_ms = 2000;
  at(pointer_kind::release, tx - 40, ty + 10, 5);
  EXPECT_EQ(w.dragged_bar, 0);
  EXPECT_EQ(input().bar_drag, 0);
  EXPECT_FALSE(input().pressed);
  EXPECT_FALSE(rows.scroll_bar.dragging);
  EXPECT_EQ(rows.scroll_bar.released_at, 2000);
  EXPECT_TRUE(input().clicked.empty());
}

TEST_F(BarRoute, AThumbWhoseBarIsNoLongerDrawnLetsGoAtTheNextFrame) {
  WindowTree& w = window_tree();
  at(pointer_kind::press, entry.thumb_x + 1, entry.thumb_y + 5, 0);
  ASSERT_EQ(w.dragged_bar, 7);
  w.scroll_boxes.clear();
  window_host_hooks().after_paint(w);
  EXPECT_EQ(w.dragged_bar, 0);
  EXPECT_EQ(input().bar_drag, 0);
  EXPECT_FALSE(rows.scroll_bar.dragging);
  // The next move no longer goes to the thumb.
  rows.pending_delta = 0;
  at(pointer_kind::move, entry.thumb_x + 1, entry.thumb_y + 50, 1);
  EXPECT_EQ(rows.pending_delta, 0);
  EXPECT_EQ(input().last_y, entry.thumb_y + 50);
}

TEST_F(BarRoute, ATouchPressOnTheThumbIsNoGrab) {
  pointer_is_mouse_override = false;
  WindowTree& w = window_tree();
  // A touch frame records no thumb hit rectangle.
  w.hit_ids.clear();
  w.hit_rects.clear();
  w.hit_clips.clear();
  w.hit_ends.clear();
  w.hit_flags.clear();
  record_thumb_hit(w, entry);
  EXPECT_TRUE(w.hit_ids_next.empty());
  at(pointer_kind::move, 195, 100, 0);
  EXPECT_EQ(w.hovered_bar, 0);
  at(pointer_kind::press, entry.thumb_x + 1, entry.thumb_y + 5, 1);
  EXPECT_EQ(w.dragged_bar, 0);
  EXPECT_EQ(input().bar_drag, 0);
}

}  // namespace
}  // namespace ulra
