// Box transition progress and the fade of a child shown or hidden along a row.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "signals/signal.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/show_fade.h"

namespace ulra {
namespace {

TEST(EaseOutQuad, WorkedValues) {
  struct Case {
    double x, y;
  } cases[] = {{-0.5, 0}, {0, 0}, {0.5, 0.75}, {1, 1}, {1.2, 1}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ease_out_quad(c.x), c.y) << c.x;
  EXPECT_TRUE(std::isnan(ease_out_quad(NAN)));
}

TEST(BoxProgress, AGoneNodeOrOneWithNoTransitionIsDone) {
  Tree t;
  View v = t.root_view().child(nullptr);
  EXPECT_EQ(box_progress(v, 0), 1);
  EXPECT_EQ(presence_progress(v, true, 0), 0);
  t.root_view().remove_child(v);
  EXPECT_EQ(box_progress(v, 0), 1);
  // Nothing running: nothing is bound.
  View w = t.root_view().child(nullptr);
  fade_along_row(w, false);
  EXPECT_FALSE(t.node(w.slot).no_transition_clip);
  EXPECT_EQ(t.node(w.slot).paint.alpha, 1);
}

// A row whose child of 120 is shown and hidden with a box transition of its own.
struct Row {
  Tree t;
  View row;
  Signal<bool> on{false};
  Row() {
    t.set_size(400, 100, 0.0);
    row = t.root_view().child(nullptr);
    t.node(row.slot).layout.style.direction = 1;
    // A sibling that takes room, so the shown child makes its way along the row.
    View other = row.child(nullptr);
    set_width(t.node(other.slot).layout.style, points(50));
    show(
        row, [this] { return on.get(); },
        [](View v) {
          LayoutStyle& st = v.tree->node(v.slot).layout.style;
          set_width(st, points(120));
          set_height(st, points(20));
        },
        300, false, true);
    at(0);
  }
  // As the window does: a frame at each tick while something animates.
  void at(double ms) {
    t.advance_clock(ms);
    if (t.animating_at(ms)) t.schedule_frame();
    t.frame(ms);
  }
  std::optional<View> child() {
    const Node& host = t.node(t.node(row.slot).children.at(1));
    if (host.children.empty()) return std::nullopt;
    return View::ref_at(t, host.children[0]);
  }
};

struct Seen {
  double presence, alpha, scale;
};

std::vector<Seen> watch(Row& r, double from, double to, double step = 16) {
  std::vector<Seen> seen;
  for (double ms = from; ms <= to; ms += step) {
    r.at(ms);
    std::optional<View> c = r.child();
    if (!c) break;
    const Node& n = r.t.node(c->slot);
    double p = n.transition_state ? r.t.presence_at(c->slot, ms) : 1.0;
    seen.push_back({p, n.paint.alpha, n.paint.scale});
  }
  return seen;
}

TEST(AlongRowShowFade, AShownChildScalesWithItsWidthAndShowsOverItsSecondHalf) {
  Row r;
  r.on.set(true);
  ASSERT_TRUE(r.child());
  EXPECT_TRUE(r.t.node(r.child()->slot).no_transition_clip);  // not cut by its moving box
  std::vector<Seen> seen = watch(r, 16, 700);
  ASSERT_FALSE(seen.empty());
  ASSERT_TRUE(r.child());
  EXPECT_EQ(r.t.node(r.child()->slot).paint.scale_origin, (ScaleOrigin{3, 0.5, 0.0}));
  bool hidden_while_small = false, partly = false;
  for (const Seen& s : seen) {
    EXPECT_NEAR(s.scale, s.presence, 1e-9) << s.presence;
    EXPECT_NEAR(s.alpha, std::max(0.0, (s.scale - 0.5) * 2), 1e-9) << s.scale;
    if (s.scale > 0.05 && s.scale < 0.45) hidden_while_small |= s.alpha == 0;
    if (s.alpha > 0.05 && s.alpha < 0.95) partly = true;
  }
  EXPECT_TRUE(hidden_while_small);
  EXPECT_TRUE(partly);
  EXPECT_DOUBLE_EQ(seen.back().alpha, 1);
  EXPECT_DOUBLE_EQ(seen.back().scale, 1);
}

TEST(AlongRowShowFade, AHiddenChildFadesAndShrinksWithItsPresenceInReverse) {
  Row r;
  r.on.set(true);
  watch(r, 16, 700);
  r.on.set(false);
  std::vector<Seen> seen = watch(r, 690, 1400, 2);
  ASSERT_GT(seen.size(), 2u);
  for (const Seen& s : seen) {
    EXPECT_NEAR(s.scale, s.presence, 1e-9) << s.presence;
    EXPECT_NEAR(s.alpha, std::max(0.0, (s.presence - 0.5) * 2), 1e-9) << s.presence;
  }
  EXPECT_EQ(seen.back().alpha, 0);
  EXPECT_LT(seen.back().scale, 0.01);
}

}  // namespace
}  // namespace ulra
