// The headless slider (snapping, keys, drags, steps, its description) and the tooltip
// registry that keeps one tip open.
#include <gtest/gtest.h>

#include <vector>

#include "app/headless.h"
#include "view/node_queries.h"

namespace ulra {
namespace {

// Runs the slider functions against a value kept in the fixture: the getter reads `current`, and
// the change handler logs to `changes` and stores into `current`, so what one call sets is what
// the next reads. Snap, key, drag and text functions are judged by what they return, setting and
// stepping by what reaches the handler. The tooltip test uses registry state outside the fixture
// and resets it itself.
struct Slider : ::testing::Test {
  double current = 0;
  std::vector<double> changes;
  // SliderModel is filled by position as handler, max, step, getter, min, unlike the parameters
  // here; swapping two of the doubles would still compile.
  SliderModel model(double min, double max, double step) {
    return SliderModel{[this](double v) { changes.push_back(v), current = v; }, max, step,
                       [this] { return current; }, min};
  }
};

TEST_F(Slider, SnapsClampsAndChangesOnlyWhenTheSnappedValueMoves) {
  // 37 / 5 is 7.4 steps and rounds to 35, while 38 / 5 is 7.6 and rounds to 40. Step 0 leaves the
  // value unrounded.
  struct Case {
    double v, min, max, step, want;
  } cases[] = {
      {37, 0, 100, 5, 35},   {38, 0, 100, 5, 40},  {-3, 0, 100, 5, 0}, {130, 0, 100, 5, 100},
      {0.37, 0, 1, 0, 0.37}, {99, 0, 100, 30, 90}, {7, 10, 0, 0, 10},  // max below min: min first
  };
  for (const Case& c : cases) EXPECT_EQ(slider_snap(c.v, c.min, c.max, c.step), c.want) << c.v;

  SliderModel m = model(0, 100, 5);
  current = 35;
  slider_set(m, 36);  // snaps to the current value
  EXPECT_TRUE(changes.empty());
  slider_set(m, 38);
  EXPECT_EQ(changes, (std::vector<double>{40}));
}

TEST_F(Slider, KeysDragsAndValueTexts) {
  SliderModel m = model(0, 100, 0);  // continuous: keys move by a hundredth
  EXPECT_EQ(slider_key_step(m), 1);
  EXPECT_EQ(slider_key_value(m, 15, 50), 60);  // PageUp: ten steps
  EXPECT_EQ(slider_key_value(m, 3, 50), 49);
  EXPECT_EQ(slider_key_value(m, 8, 500), 0);    // Home even from outside the range
  EXPECT_EQ(slider_key_value(m, 9, -20), 100);  // End
  // A key the slider does not handle gives no value, rather than the unchanged 50.
  EXPECT_FALSE(slider_key_value(m, 20, 50));

  SliderModel stepped = model(0, 100, 5);
  DragEvent e;
  e.phase = DragEvent::Move;
  e.width = 100;
  e.x = 37;
  // With no thumb, 37 of 100 px is 37, which ends as 35 on the step of 5.
  slider_set(stepped, *slider_drag_value(e, stepped, 0, false));
  EXPECT_EQ(current, 35);
  e.phase = DragEvent::Up;
  EXPECT_FALSE(slider_drag_value(e, stepped, 0, false));
  // Vertical, 100 high with a 20 thumb: the top is the maximum.
  e.phase = DragEvent::Down;
  e.height = 100;
  e.y = 10;
  // The thumb's centre can travel from y 10 to y 90, so those two points give the ends of the
  // range.
  EXPECT_EQ(*slider_drag_value(e, stepped, 20, true), 100);
  e.y = 90;
  EXPECT_EQ(*slider_drag_value(e, stepped, 20, true), 0);
  // 20 - 20 leaves no travel to turn into a value.
  e.height = 20;
  EXPECT_FALSE(slider_drag_value(e, stepped, 20, true));  // no longer than its thumb

  EXPECT_EQ(slider_value_text(model(0, 10, 1), 3.5, {}), u"4");
  EXPECT_EQ(slider_value_text(model(0.5, 10, 1), 3.5, {}), u"3.5");  // not integer mode
  // Whole-number text stops at the largest int32.
  EXPECT_EQ(slider_value_text(model(0, 1e12, 1), 1e11, {}), u"2147483647");
  EXPECT_EQ(slider_value_text(model(0, 1, 0), 0.25, [](double v) { return v > 0 ? u"+" : u"-"; }),
            u"+");
}

TEST_F(Slider, TheNodeSaysItIsASliderAndStepsItsValue) {
  Tree tree;
  bool off = false;
  current = 40;
  View root = View::ref_at(tree, 0);
  View s = slider(root, SliderArgs{[] { return std::u16string(u"Volume"); },
                                   [this] { return current; },
                                   0,
                                   100,
                                   10,
                                   [this](double v) { changes.push_back(v), current = v; },
                                   {},
                                   0,
                                   [&off] { return off; },
                                   {},
                                   {},
                                   0});
  auto says = node_says(tree, s.id());
  ASSERT_TRUE(says);
  EXPECT_EQ(says->role, 8);
  EXPECT_EQ(says->label, u"Volume");
  EXPECT_EQ(says->value_text, u"40");
  ASSERT_TRUE(says->range);
  EXPECT_EQ(says->range->now, 40);
  EXPECT_EQ(says->actions.size(), 2u);
  EXPECT_TRUE(tree.step_node(s.id(), 1, 0));
  EXPECT_EQ(current, 50);
  // The slider holds a function that reads `off`, so this takes effect without building it again.
  off = true;
  tree.step_node(s.id(), 1, 0);
  EXPECT_EQ(current, 50);  // a disabled slider ignores steps
}

TEST(Tooltip, OpeningOneClosesTheOthers) {
  tooltip_reset();
  TooltipId a = tooltip_new_id(), b = tooltip_new_id();
  EXPECT_EQ(a.value, 1);
  EXPECT_EQ(b.value, 2);
  tooltip_open(a);
  EXPECT_TRUE(tooltip_is_open(a));
  tooltip_open(b);
  EXPECT_FALSE(tooltip_is_open(a));
  EXPECT_TRUE(tooltip_is_open(b));
  // A reset closes the open tip and also starts the ids from 1 again.
  tooltip_reset();
  EXPECT_FALSE(tooltip_is_open(b));
  EXPECT_EQ(tooltip_new_id().value, 1);
}

}  // namespace
}  // namespace ulra
