// The scroll box's layout hook: publishing sizes and reach, measures that settle or never
// do, measure-only passes, and anchoring with slack.
#include "scroll/box_measure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/tree.h"

namespace ulra {
namespace {

struct MeasureFixture {
  ScrollBoxMeasure m;
  double base = 1000, visible = 400;  // content without slack, the box's height
  int32_t measured = 0, relaid = 0, moved = 0, bindings = 0, cancelled = 0;
  std::function<void()> each_measure;

  MeasureFixture() {
    m.state = ScrollState::make_new();
    m.measure_content = [this](double, int32_t, double h, int32_t hm) {
      ++measured;
      if (each_measure) each_measure();
      double c = base + m.slack.untracked();
      double v = (hm == 0 || (hm == 2 && c < h)) ? c : h;
      return std::make_pair(c, v);
    };
    m.lay_out_again = [this] { ++relaid; };
    m.box_moved = [this] { ++moved; };
    m.run_room_bindings = [this] { ++bindings; };
  }
  int32_t lay() { return scroll_box_measure(m, 300, 1, visible, 1, true); }
  void anchor_at(double views_sum_then, const double* views_sum_now) {
    scroll_box_take_anchor(
        m, AnchorRecord{[] { return true; }, [views_sum_now] { return *views_sum_now; },
                        views_sum_then, 0});
    // The caller's expiry timer, as the commit schedules it.
    m.cancel_expiry = [this] { ++cancelled; };
  }
};

TEST(ScrollBoxMeasure, PublishesSizesAndReach) {
  struct Case {
    double content, box, extent;
    int32_t measures;
  } cases[] = {
      {1000, 400, 600, 2},  // first publish changes the state, the second measure agrees
      {300, 400, -100, 2},  // shorter than the box: a negative reach
  };
  for (const Case& c : cases) {
    MeasureFixture f;
    f.base = c.content;
    f.visible = c.box;
    EXPECT_EQ(f.lay(), c.measures) << c.content;
    EXPECT_EQ(f.m.extent.untracked(), c.extent);
    EXPECT_EQ(f.m.state->sizes.untracked(), (ScrollSizes{300, c.box}));
    // Measured again with nothing changed: one measure.
    EXPECT_EQ(f.lay(), 1);
    EXPECT_EQ(f.relaid, 0);
  }
}

TEST(ScrollBoxMeasure, SettlesAfterAReachThatChangesTheContent) {
  MeasureFixture f;
  // A bar shown once the box can scroll narrows the content, which grows by 20.
  f.each_measure = [&] {
    if (f.m.extent.untracked() && *f.m.extent.untracked() > 0) f.base = 1020;
  };
  EXPECT_EQ(f.lay(), 3);
  EXPECT_EQ(f.m.extent.untracked(), 620);
  EXPECT_EQ(f.relaid, 0);
}

// A content that changes at every measure ended the process; now the last result stands,
// it is reported once, and the box is measured again at the next layout.
TEST(ScrollBoxMeasure, ContentThatNeverSettlesIsReportedAndMeasuredAgain) {
  MeasureFixture f;
  f.each_measure = [&] { f.base = f.base == 1000 ? 1100 : 1000; };
  std::vector<std::string> seen;
  set_rule_hook([&](const std::string& s) { seen.push_back(s); });
  EXPECT_EQ(f.lay(), ScrollBoxMeasure::kMaxMeasures);
  double last = *f.m.extent.untracked();
  EXPECT_TRUE(last == 600 || last == 700);
  EXPECT_EQ(f.relaid, 1);
  EXPECT_EQ(f.lay(), ScrollBoxMeasure::kMaxMeasures);
  EXPECT_EQ(f.relaid, 2);
  set_rule_hook(nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0],
            "View::scrolls: how far it can go changes what it holds and that how far it can go, "
            "on and on");
  set_strict_rules(true);
  MeasureFixture g;
  g.each_measure = [&] { g.base = g.base == 1000 ? 1100 : 1000; };
  EXPECT_THROW(g.lay(), RuleBreach);
  set_strict_rules(false);
}

TEST(ScrollBoxMeasure, MeasureOnlyPasses) {
  MeasureFixture f;
  // Undefined height outside the layout: nothing is measured.
  EXPECT_EQ(scroll_box_measure(f.m, 300, 1, 0, 0, false), 0);
  // At most 500: measured once, nothing published, the pass is remembered.
  EXPECT_EQ(scroll_box_measure(f.m, 300, 1, 500, 2, false), 1);
  EXPECT_FALSE(f.m.extent.untracked());
  ASSERT_TRUE(f.m.measure_pass);
  EXPECT_EQ(*f.m.measure_pass, std::make_pair(500.0, 500.0));
  // The real layout agrees: no second layout.
  f.lay();
  EXPECT_EQ(f.relaid, 0);
  // The content shrank below the pass's answer: laid out again.
  scroll_box_measure(f.m, 300, 1, 500, 2, false);
  f.base = 450;
  f.lay();
  EXPECT_EQ(f.relaid, 1);
  EXPECT_FALSE(f.m.measure_pass);
}

TEST(ScrollBoxMeasure, AnchorKeepsThePressedNodeAndSlackKeepsTheOffset) {
  MeasureFixture f;
  f.lay();
  f.m.state->offset.set(600);  // at the end
  double views = 300;
  f.anchor_at(300, &views);
  // Content above the node grows by 100: the offset follows.
  views = 400;
  f.base = 1100;
  f.lay();
  EXPECT_EQ(f.m.state->offset.untracked(), 700);
  EXPECT_EQ(f.m.slack.untracked(), 0);
  EXPECT_GE(f.moved, 1);
  // Content below it collapses by 300: the kept offset is out of reach, slack fills it.
  f.base = 800;
  f.lay();
  EXPECT_EQ(f.m.state->offset.untracked(), 700);
  EXPECT_EQ(f.m.slack.untracked(), 300);
  EXPECT_EQ(f.m.extent.untracked(), 700);
  // The anchor's time is up: it serves once more, then the slack only shrinks.
  scroll_box_anchor_expired(f.m);
  f.lay();
  EXPECT_FALSE(f.m.anchor);
  f.m.state->offset.set(500);
  f.lay();
  EXPECT_EQ(f.m.slack.untracked(), 100);
  EXPECT_EQ(f.m.extent.untracked(), 500);
}

TEST(ScrollBoxMeasure, ScrollingByHandOrHorizontalBoxesDoNotAnchor) {
  MeasureFixture f;
  f.lay();
  f.m.state->offset.set(200);
  double views = 300;
  f.anchor_at(300, &views);
  f.m.state->offset.set(250);  // the user scrolls
  views = 500;
  f.lay();
  EXPECT_FALSE(f.m.anchor);
  EXPECT_EQ(f.cancelled, 1);
  EXPECT_EQ(f.m.state->offset.untracked(), 250);

  MeasureFixture h;
  h.m.horizontal = true;
  h.m.measure_content = [&](double w, int32_t, double, int32_t) {
    return std::make_pair(900.0, w);
  };
  h.lay();
  h.m.state->offset.set(100);
  h.anchor_at(0, &views);
  h.lay();
  EXPECT_EQ(h.m.state->offset.untracked(), 100);
  EXPECT_EQ(h.m.extent.untracked(), 600);
  EXPECT_EQ(h.m.state->sizes.untracked(), (ScrollSizes{300, 400}));
}

}  // namespace
}  // namespace ulra
