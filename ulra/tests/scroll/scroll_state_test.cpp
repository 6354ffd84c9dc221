// Scroll offsets, flings, pins and key actions of a scroll box.
#include "scroll/scroll_state.h"

#include "scroll/physics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ulra {
namespace {

std::shared_ptr<ScrollState> box_of(double max) {
  auto s = ScrollState::make(false, false, 0);
  s->max_offset_of = [max] { return std::optional<double>(max); };
  return s;
}

TEST(ScrollState, FrictionFlings) {
  Tree tree;
  View v = tree.root_view();
  auto s = box_of(1000);
  s->release_velocity = 0.015;
  s->start_fling(v, 0);
  EXPECT_FALSE(s->fling.untracked());
  // Toward an end it would pass: stops exactly there, ceil(T_edge) after the release.
  s->offset.set(900);
  s->release_velocity = 2;
  s->start_fling(v, 100);
  ASSERT_TRUE(s->fling.untracked());
  const double k = std::log(0.996);
  double t_edge = std::log((1000 - 900) * k / 2 + 1) / k;
  EXPECT_EQ(s->fling.untracked()->end_time, 100 + std::ceil(t_edge));
  EXPECT_EQ(s->fling.untracked()->end_offset, 1000);
  EXPECT_EQ(s->offset_at(5000), 1000);
  // Short of the end: where the speed falls to 0.02 px per ms.
  s->settle(5000);
  s->offset.set(0);
  s->release_velocity = 0.5;
  s->start_fling(v, 0);
  double t_stop = std::log(0.02 / 0.5) / k;
  EXPECT_NEAR(s->fling.untracked()->end_offset, friction_glide(0, 0.5, t_stop), 1e-9);
}

TEST(ScrollState, ScrollByAndToWithPin) {
  auto s = box_of(500);
  int told = 0;
  s->listeners[1] = [&](double) { ++told; };
  s->offset.set(500);
  EXPECT_FALSE(s->scroll_by(0, 10));
  EXPECT_EQ(told, 0);
  EXPECT_TRUE(s->scroll_by(0, -10));
  EXPECT_EQ(told, 1);
  s->pin.set(120.0);
  s->check_pin(490);
  EXPECT_TRUE(s->pinned.untracked());
  EXPECT_EQ(s->floor(), 120);
  s->pinned.set(true);
  s->pin_blocked = false;
  s->scroll_to(0, -50);
  EXPECT_EQ(s->offset.untracked(), 0);
  EXPECT_FALSE(s->pinned.untracked());  // leaving the pin unpins
}

// A state handed to a new box kept its frozen fling, glide and wheel ease and so counted
// as moving for ever.
TEST(ScrollState, HandedOverStateIsAtRest) {
  Tree tree;
  View v = tree.root_view();
  auto s = box_of(1000);
  s->release_velocity = 1;
  s->start_fling(v, 0);
  s->wheel_ease.set(WheelEase{0, 50, 0, 0, 42, 300});
  EXPECT_TRUE(s->moving(10));
  double shown = s->offset_at(10);
  s->box_gone(10);
  EXPECT_FALSE(s->fling.untracked());
  EXPECT_FALSE(s->glide.untracked());
  EXPECT_FALSE(s->wheel_ease.untracked());
  EXPECT_FALSE(s->moving(10));
  EXPECT_FALSE(s->moving(1e9));
  EXPECT_EQ(s->offset.untracked(), shown);
  // The hooks are back to their defaults.
  EXPECT_EQ(s->max_offset(), 0);
}

TEST(ScrollState, GlidesEndAtTheirTarget) {
  Tree tree;
  View v = tree.root_view();
  auto s = box_of(1000);
  s->start_glide(v, Glide{0, -1, 0, 0, 0, false}, 100, 0, 200);  // target behind the rate
  ASSERT_TRUE(s->glide.untracked());
  EXPECT_TRUE(s->glide.untracked()->done);
  EXPECT_EQ(s->offset_at(0), 200);
  EXPECT_EQ(s->motion_end(), std::nullopt);
}

TEST(ScrollState, AutoscrollGlidesToTheEndItsRatePointsAtAndZeroStopsIt) {
  Tree tree;
  tree.event_time = 100;
  auto s = box_of(1000);
  s->view = tree.root_view();
  s->offset.set(200);
  s->set_autoscroll(0.5);
  ASSERT_TRUE(s->glide.untracked());
  EXPECT_EQ(s->glide.untracked()->end_time, 100 + 1600);  // 800 px at 0.5 px per ms
  EXPECT_DOUBLE_EQ(s->offset_at(300), 300);
  // The extent shrinks: aimed again, the glide ends at the new end.
  s->max_offset_of = [] { return std::optional<double>(400); };
  s->aim_glide(*s->view, 300);
  EXPECT_EQ(s->glide.untracked()->end_time, 300 + 200);
  EXPECT_DOUBLE_EQ(s->offset_at(1000), 400);
  // Toward the start, then stopped where it stands.
  tree.event_time = 500;
  s->set_autoscroll(-1);
  EXPECT_EQ(s->glide.untracked()->target, 0);
  tree.event_time = 600;
  s->set_autoscroll(0);
  EXPECT_FALSE(s->glide.untracked());
  EXPECT_DOUBLE_EQ(s->offset.untracked(), 300);
  // A state without a box does nothing.
  auto loose = box_of(1000);
  loose->set_autoscroll(1);
  EXPECT_FALSE(loose->glide.untracked());
}

// Page keys on a box under 40 px moved the wrong way: the step is never negative.
TEST(ScrollState, PageAndEndKeys) {
  auto s = box_of(1000);
  s->offset.set(300);
  s->sizes.set(ScrollSizes{200, 30});
  EXPECT_TRUE(s->key_action(0, "scroll.page_down"));
  EXPECT_EQ(s->offset.untracked(), 300);
  s->sizes.set(ScrollSizes{200, 240});
  s->key_action(0, "scroll.page_down");
  EXPECT_EQ(s->offset.untracked(), 500);
  s->key_action(0, "scroll.page_up");
  EXPECT_EQ(s->offset.untracked(), 300);
  s->key_action(0, "scroll.line_down");
  EXPECT_EQ(s->offset.untracked(), 340);
  s->key_action(0, "scroll.foot");
  EXPECT_EQ(s->offset.untracked(), 1000);
  s->key_action(0, "scroll.top");
  EXPECT_EQ(s->offset.untracked(), 0);
  bool asked = false;
  s->end_action = [&](double) { return asked = true; };
  s->key_action(0, "scroll.foot");
  EXPECT_TRUE(asked);
  EXPECT_EQ(s->offset.untracked(), 0);
  EXPECT_FALSE(s->key_action(0, "scroll.sideways"));
}

}  // namespace
}  // namespace ulra
