// The window's press record, once a frame.
#include "input/press_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "support.h"

namespace ulra {
namespace {

struct PressRecordTest : test::InputFixture {
  std::vector<double> wakes;
  PressRecordTest() {
    input().hooks.wake_after = [this](double ms) { wakes.push_back(ms); };
  }
  // A frame at time `at` with the pointer at (x, y).
  std::shared_ptr<const PressState> frame(double at, double x, double y) {
    WindowTree& w = window_tree();
    // The count has to go up for each frame, because `update_press_state` hands back the same
    // record as long as the frame number is unchanged.
    ++w.frame_count;
    w.frame_ms = at;
    w.pointer_x = x;
    w.pointer_y = y;
    return update_press_state();
  }
  void press(double at, double x, double y) {
    // The press is written straight into the input state without a pointer event, so what turns it
    // long can only be the passing of frames.
    input().pressed = true;
    input().press_ms = at;
    input().press_modifiers = 1;
    window_tree().pointer_x = x;
    window_tree().pointer_y = y;
  }
};

TEST_F(PressRecordTest, AHeldPressBecomesLongAt400MsWithoutAPointerEvent) {
  press(100, 10, 10);
  auto a = frame(110, 10, 10);
  EXPECT_TRUE(a->pressed && a->started && !a->released);
  EXPECT_EQ(a->x, 10);
  EXPECT_EQ(a->modifiers, 1);
  // The press is 10 ms old in its first frame, so one wake is asked for after the remaining 400 -
  // 10 = 390 ms. Without it no frame might come while the finger rests.
  EXPECT_EQ(wakes, std::vector<double>{390});
  EXPECT_EQ(update_press_state(), a);  // twice in one frame: the same record
  auto b = frame(499.9, 10, 10);
  EXPECT_FALSE(b->started);
  EXPECT_FALSE(b->long_pressed);
  // At 399.9 ms the press is still short. The small tolerance lets a wake that arrives a hair
  // early count, so no further frame is needed.
  auto c = frame(499.999, 10, 10);  // 399.999 ms counts
  EXPECT_TRUE(c->long_pressed);
  input().pressed = false;
  auto d = frame(600, 10, 10);
  EXPECT_TRUE(d->released && !d->pressed);
  auto e = frame(616, 10, 10);
  EXPECT_FALSE(e->released || e->started || e->pressed);
}

TEST_F(PressRecordTest, EightPixelsAwayIsNotMovedAndAMovedPressNeverTurnsLong) {
  // The distance is taken from the press at x = 10: 18 is exactly 8 away and still counts as
  // still, while 18.1 and 1.9 are both 8.1 away.
  struct Case {
    double to_x;
    bool moved;
  } cases[] = {{18, false}, {18.1, true}, {1.9, true}};
  double t = 0;
  for (const Case& c : cases) {
    press(t, 10, 10);
    frame(t + 10, 10, 10);
    EXPECT_EQ(frame(t + 20, c.to_x, 10)->moved, c.moved) << c.to_x;
    auto held = frame(t + 1000, 10, 10);  // back where it began: moved stays
    EXPECT_EQ(held->moved, c.moved) << c.to_x;
    EXPECT_EQ(held->long_pressed, !c.moved) << c.to_x;
    input().pressed = false;
    frame(t + 1010, 10, 10);
    t += 2000;
  }
}

TEST_F(PressRecordTest, ATapBetweenTwoFramesIsOneRecordAtTheReleasePoint) {
  frame(0, 5, 5);
  // The press came and went between two frames, so only the release point tells of it. The record
  // takes its position from there and not from the pointer, which has since gone on to (31, 41).
  input().release_point = std::make_pair(30.0, 40.0);
  auto tap = frame(16, 31, 41);
  EXPECT_TRUE(tap->started && tap->released && !tap->pressed);
  EXPECT_EQ(tap->x, 30);
  EXPECT_EQ(tap->y, 40);
  EXPECT_EQ(tap->frame, window_tree().frame_count);
}

}  // namespace
}  // namespace ulra
