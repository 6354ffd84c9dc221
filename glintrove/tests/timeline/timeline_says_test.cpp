// The timeline strip as assistive technology reads it: a slider over the buffer in seconds,
// the playhead kept inside it, the clock time as its text and steps both ways.
#include <gtest/gtest.h>

#include "rovel/model/viewer_prefs.h"
#include "rovel/store/text_format.h"
#include "rovel/views/timeline_says.h"
#include "window/access_records.h"
#include "window_input/focus_ring.h"

namespace rovel {
namespace {

TEST(TimelineSays, ASliderOverTheBufferWithThePlayheadInside) {
  language().set(u"zh");
  struct Case {
    double playhead, span, now;
  };
  // Whole milliseconds; a playhead past either end (a glide overshooting) stays inside.
  for (const Case& c : {Case{12345.4, 600000, 12.345}, Case{0, 600000, 0}, Case{-40, 600000, 0},
                        Case{600400, 600000, 600}, Case{33.3, 600000, 0.033}}) {
    auto says = timeline_says_record(c.playhead, c.span, 1.7e12);
    ASSERT_TRUE(says->range) << c.playhead;
    EXPECT_EQ(says->range->min, 0);
    EXPECT_DOUBLE_EQ(says->range->now, c.now) << c.playhead;
    EXPECT_DOUBLE_EQ(says->range->max, c.span / 1000);
  }
  auto says = timeline_says_record(90500, 600000, 1.7e12);
  EXPECT_EQ(says->role, ulra::kRoleSlider);
  EXPECT_EQ(says->label, u"时间线");
  // The clock time the playhead's bubble shows.
  EXPECT_EQ(says->value_text, clock_text(1.7e12 + 90500, false));
  ASSERT_EQ(says->actions.size(), 2u);
  EXPECT_EQ(says->actions[0].kind, ulra::access_action::increment);
  EXPECT_EQ(says->actions[1].kind, ulra::access_action::decrement);
  language().set(u"en");
  EXPECT_EQ(timeline_says_record(0, 1000, 0)->label, u"Timeline");
  language().set(u"zh");
}

}  // namespace
}  // namespace rovel
