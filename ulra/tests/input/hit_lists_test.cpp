// Point queries over the last frame's hit lists: edges, rounded clips, resize grips over
// scroll boxes and touch targeting of small items.
#include "support.h"

namespace ulra {
namespace {

using test::InputFixture;
using HitLists = InputFixture;

TEST_F(HitLists, EdgesAreHalfOpen) {
  draw(1, 10, 10, 20, 20);
  // Left and top edges belong to the item, right and bottom ones do not.
  struct Case {
    double x, y;
    int32_t want;
  } cases[] = {
      {10, 10, 0},  {10, 15, 0},  {15, 10, 0},     {19.999, 19.999, 0},
      {20, 15, -1}, {15, 20, -1}, {9.999, 15, -1}, {20, 20, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hit_test_point(window_tree(), c.x, c.y), c.want) << c.x << "," << c.y;
  }
}

TEST_F(HitLists, TopmostItemWinsAndRoundedCornersLetThrough) {
  draw(1, 0, 0, 100, 100);
  draw(2, 0, 0, 40, 40, 20);
  WindowTree& w = window_tree();
  EXPECT_EQ(hit_test_point(w, 20, 20), 1);  // index of item 2: inside its rounded body
  EXPECT_EQ(hit_test_point(w, 1, 1), 0);    // the transparent corner shows item 1
  EXPECT_EQ(press_target_at(w, w.hit_ids, w.hit_rects, 1, 1), 1);
}

TEST_F(HitLists, EnclosingRoundedClipCounts) {
  WindowTree& w = window_tree();
  draw(1, 0, 0, 100, 100);
  // Item 2 is square but drawn inside a rounded clip B of radius 30 around (0,0,60,60).
  w.hit_ids.push_back(2);
  w.hit_rects.insert(w.hit_rects.end(), {0, 0, 60, 60});
  double clip[24] = {0, 0, 60, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 60, 60, 30, 30, 30, 30};
  w.hit_clips.insert(w.hit_clips.end(), clip, clip + 24);
  w.hit_flags.push_back(0);
  EXPECT_EQ(hit_test_point(w, 2, 2), 0);
  EXPECT_EQ(hit_test_point(w, 30, 30), 1);
}

TEST_F(HitLists, ResizeGripYieldsOnlyToAScrollBoxBeneath) {
  WindowTree& w = window_tree();
  const int32_t resize = (3 + 1) << 6;  // west-east resize cursor
  draw(1, 0, 0, 100, 100);              // a scroll box
  draw(2, 0, 0, 100, 100);              // plain content
  draw(3, 90, 0, 100, 100, 0, resize);  // a grip
  w.scroll_boxes.push_back(WindowTree::ScrollBox{7, 1, {0, 0, 100, 100}});
  EXPECT_EQ(hit_test_point(w, 95, 50), 0);
  w.scroll_boxes.clear();
  EXPECT_EQ(hit_test_point(w, 95, 50), 2);
}

TEST_F(HitLists, EmptyListsAnswerNothing) {
  WindowTree& w = window_tree();
  EXPECT_EQ(hit_test_point(w, 5, 5), -1);
  EXPECT_EQ(hit_test_press(w, -1, 5, 5), -1);
  EXPECT_EQ(press_target_at(w, w.hit_ids, w.hit_rects, 5, 5), 0);
}

TEST_F(HitLists, SkippedAndUnreachableItemsAreSeenThrough) {
  draw(1, 0, 0, 50, 50);
  draw(2, 0, 0, 50, 50);
  hit_sets().skip.insert(2);
  EXPECT_EQ(hit_test_point(window_tree(), 5, 5), 0);
  hit_sets().skip.clear();
  input().hooks.reachable = [](int32_t id) { return id != 2; };
  EXPECT_EQ(hit_test_point(window_tree(), 5, 5), 0);
  hit_sets().closing_layer_ids.insert(1);
  EXPECT_EQ(hit_test_point(window_tree(), 5, 5), -1);
}

// Touch-first device: a press between two 20 px buttons goes to the nearer one; at equal
// distance to the one painted first; a small item outside the hit item is never taken.
TEST_F(HitLists, TouchPressMovesToTheNearestSmallTarget) {
  input().hooks.desktop_form = false;
  WindowTree& w = window_tree();
  w.width = 400;
  w.height = 400;
  draw(1, 0, 0, 200, 100);    // a panel
  draw(2, 10, 40, 30, 60);    // button A
  draw(3, 40, 40, 60, 60);    // button B
  draw(4, 190, 40, 210, 60);  // sticks out of the panel
  struct Case {
    double x, y;
    int32_t want;
  } cases[] = {{33, 50, 2}, {37, 50, 3}, {35, 50, 2}, {31, 50, 2}, {186, 50, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(press_target_at(w, w.hit_ids, w.hit_rects, c.x, c.y), c.want) << c.x;
  }
  input().hooks.desktop_form = true;
  EXPECT_EQ(min_target_size(), 36);
  input().hooks.desktop_form = false;
  EXPECT_EQ(min_target_size(), 44);
  input().hooks.target_width_floor = 300;
  EXPECT_EQ(min_target_size(), 36);
}

}  // namespace
}  // namespace ulra
