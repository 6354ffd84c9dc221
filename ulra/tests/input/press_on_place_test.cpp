// Ending a press when its target is placed anew: remembered as the last ended press, once.
#include "input/press_on_place.h"
#include "input/pointer_events.h"
#include "support.h"

namespace ulra {
namespace {

using test::InputFixture;

// Node 1 covers 0 to 100 both ways, so (10, 10) has a target and (500, 500) has none.
struct PressOnPlace : InputFixture {
  PressOnPlace() { draw(1, 0, 0, 100, 100); }
};

TEST_F(PressOnPlace, APressWithATargetIsRememberedAndEndedOnce) {
  EXPECT_FALSE(end_press_on_place()) << "no press";
  tree_pointer_event(pointer_kind::press, 10, 10, 0, 0, 250);
  ASSERT_EQ(input().press_target, 1);
  window_tree().frame_count = 6;
  EXPECT_TRUE(end_press_on_place());
  EXPECT_EQ(last_ended_press().target, 1);
  EXPECT_EQ(last_ended_press().time, 250);
  // The record carries the coming frame: with 6 frames counted, the ended press belongs to frame
  // 7.
  EXPECT_EQ(last_ended_press().frame, 7);
  EXPECT_EQ(input().press_target, 0);
  // Ending the press cleared its target, so a second call finds nothing to do and leaves the
  // earlier record as it was.
  EXPECT_FALSE(end_press_on_place()) << "already ended";
  EXPECT_EQ(last_ended_press().target, 1);
}

TEST_F(PressOnPlace, APressWithoutATargetOrWithANegativeTimeIsLeftAlone) {
  tree_pointer_event(pointer_kind::press, 500, 500, 0, 0, 10);  // outside every region
  EXPECT_FALSE(end_press_on_place());
  tree_pointer_event(pointer_kind::release, 500, 500, 0, 0, 11);
  tree_pointer_event(pointer_kind::press, 10, 10, 0, 0, 20);
  // The negative time is written by hand after a normal press. The call must refuse it and leave
  // the target in place.
  input().press_ms = -1;
  EXPECT_FALSE(end_press_on_place());
  EXPECT_EQ(input().press_target, 1);
}

}  // namespace
}  // namespace ulra
