// An elastic view-tree scroll box: path flings by scroll feel, bounces at the ends,
// overscroll held and sprung back, and the one end timer that closes a motion.
#include "scroll/elastic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "scroll/box_input.h"
#include "scroll/physics.h"

namespace ulra {
namespace {

struct Box {
  Tree t;
  View box;
  std::shared_ptr<ScrollState> s;
  std::shared_ptr<double> max = std::make_shared<double>(0);
  Box(int32_t feel, double max_offset, double length = 400, double density = 1) {
    *max = max_offset;
    box = t.root_view().child(nullptr);
    s = ScrollState::make(true, false, 0);
    s->max_offset_of = [m = max] { return std::optional<double>(*m); };
    s->viewport_length_of = [length] { return length; };
    s->view = box;
    scroll_box_hooks(t).scroll_feel = [feel, density] { return ScrollFeel{feel, density}; };
    install_box_input(box, s);
  }
  void release(double v, double t) {
    s->release_velocity = v;
    s->release(box, t);
  }
};

TEST(ElasticFlings, ReleasesByFeelEndWhereTheirPathsSay) {
  struct Case {
    int32_t feel;
    double v, to_go;
    double end_time, end_offset;
    bool bounces;
  } cases[] = {
      // Coasting at 0.997 per ms: T = ln(0.01) / ln(0.997), 659 px of travel; 300 px to go
      // are reached after 199.4 ms, with nothing to bounce.
      {0, 2, 300, 199.4, 300, false},
      {0, 2, 1000, 1532.8, 659.0, false},
      // Decaying at 0.998 per ms: the end is hit after 178.4 ms and a rubber band takes over.
      {1, 2, 300, 178.4, 300, true},
      {1, -2, 300, 178.4, 0, true},  // from 300 back toward the start
  };
  for (const Case& c : cases) {
    Box b(c.feel, c.v > 0 ? c.to_go : 1000);
    if (c.v < 0) b.s->offset.set(c.to_go);
    b.release(c.v, 0);
    const std::optional<Fling> f = b.s->fling.untracked();
    ASSERT_TRUE(f && f->curve) << c.feel << " " << c.v;
    EXPECT_NEAR(f->end_time, c.end_time, 0.1) << c.feel << " " << c.to_go;
    EXPECT_NEAR(f->end_offset, c.end_offset, 0.1) << c.feel << " " << c.to_go;
    EXPECT_EQ(f->curve->bounce.has_value(), c.bounces) << c.feel;
    if (c.bounces) {
      // The return starts at the hit with the speed the fling had there.
      EXPECT_NEAR(f->curve->bounce->ret->velocity, 1.40, 0.01);
      EXPECT_EQ(f->curve->bounce->side, c.v > 0 ? -1 : 1);
      EXPECT_GT(*b.s->motion_end_untracked(), f->end_time);  // the bounce keeps it moving
    }
  }
  // Too slow to start anything.
  Box slow(0, 300);
  slow.release(0.019, 0);
  EXPECT_FALSE(slow.s->fling.untracked());
}

TEST(ElasticFlings, TheEndTimerCommitsWhereTheMotionStopped) {
  Box b(0, 300);
  b.release(2, 0);
  EXPECT_TRUE(b.s->moving(100));
  b.t.advance_to(150);
  EXPECT_TRUE(b.s->fling.untracked());
  b.t.advance_to(250);
  EXPECT_FALSE(b.s->fling.untracked());
  EXPECT_EQ(b.s->offset.untracked(), 300);
  EXPECT_FALSE(b.s->moving(250));

  // A wheel ease ends committed at base + distance, clamped into the range.
  Box w(0, 300);
  w.s->wheel_ease.set(WheelEase{250, 120, 0, 0, 42, 200});
  schedule_end(*w.s, w.box, 0);
  w.t.advance_to(300);
  EXPECT_FALSE(w.s->wheel_ease.untracked());
  EXPECT_EQ(w.s->offset.untracked(), 300);
}

TEST(ElasticFlings, AStretchedReleaseEatsTheStretchOrBouncesFromIt) {
  // Stretched 0.1 past the start of a 600 px box, flung back toward the content: the first
  // 15 px of travel take the stretch back (4 x travel / length), the content moves after.
  Box back(2, 5000, 600);
  back.s->overscroll.set(Overscroll{2, +1, 0.1, std::nullopt, 600, 600});
  back.release(3, 0);
  std::optional<Fling> f = back.s->fling.untracked();
  ASSERT_TRUE(f && f->curve);
  EXPECT_DOUBLE_EQ(f->curve->lead, 15);
  EXPECT_FALSE(back.s->overscroll.untracked());
  const FlingPath& p = *f->curve;
  double t_lead = 0;
  while (p.distance_at(3, t_lead) < 15) t_lead += 1;
  std::optional<OverscrollNow> early = overscroll_at(*back.s, 0);
  ASSERT_TRUE(early);
  EXPECT_NEAR(early->amount, 0.1, 1e-3);
  EXPECT_EQ(early->side, 1);
  std::optional<OverscrollNow> half = overscroll_at(*back.s, std::floor(t_lead / 2));
  ASSERT_TRUE(half);
  EXPECT_LT(half->amount, 0.1);
  EXPECT_FALSE(overscroll_at(*back.s, t_lead));
  EXPECT_DOUBLE_EQ(back.s->offset_at(std::floor(t_lead / 2)), 0);  // content still
  EXPECT_GT(back.s->offset_at(t_lead + 20), 0);

  // Flung outward while stretched: the end is hit at once and the return starts from the
  // stretch held.
  Box out(2, 5000, 600);
  out.s->overscroll.set(Overscroll{2, +1, 0.1, std::nullopt, 600, 600});
  out.release(-3, 10);
  f = out.s->fling.untracked();
  ASSERT_TRUE(f && f->curve && f->curve->bounce);
  EXPECT_EQ(f->end_time, 10);
  EXPECT_EQ(f->curve->bounce->ret->start_time, 10);
  EXPECT_EQ(f->curve->bounce->ret->position, 0.1);
  std::optional<OverscrollNow> now = overscroll_at(*out.s, 10);
  ASSERT_TRUE(now);
  EXPECT_NEAR(now->amount, 0.1, 0.01);
  EXPECT_GT(stretch_at(*out.s, 10).second, 0);
  EXPECT_EQ(band_shift_at(*out.s, 10), 0);  // a stretch is not a band
}

TEST(ElasticFlings, RefitWhenTheEndMovesUnderTheFling) {
  // The content shrinks below where the fling already is: it ends now at the new maximum
  // and bounces from there.
  Box b(1, 5000);
  b.release(2, 0);
  ASSERT_TRUE(b.s->fling.untracked());
  const double at = b.s->offset_at(200);
  ASSERT_GT(at, 250);
  *b.max = 250;
  refit_fling(*b.s, b.box, 200, 250, false);
  std::optional<Fling> f = b.s->fling.untracked();
  ASSERT_TRUE(f && f->curve && f->curve->bounce);
  EXPECT_EQ(f->end_time, 200);
  EXPECT_EQ(f->end_offset, 250);
  EXPECT_EQ(f->curve->bounce->ret->start_time, 200);
  EXPECT_NEAR(f->curve->bounce->ret->velocity, f->curve->speed_at(2, 200), 1e-9);

  // Still ahead of the fling: re-planned to hit the new end later.
  Box ahead(1, 5000);
  ahead.release(2, 0);
  *ahead.max = 600;
  refit_fling(*ahead.s, ahead.box, 50, 600, false);
  f = ahead.s->fling.untracked();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->end_offset, 600);
  EXPECT_GT(f->end_time, 50);
}

TEST(ElasticFlings, APressHoldsAReturnAndStopsAFling) {
  // A rubber band returning is caught by a press: held again at the raw pull that shows
  // the same displacement.
  Box b(1, 1000);
  Overscroll pulled{1, +1, 80, std::nullopt, 400, 400};
  start_return(*b.s, b.box, pulled, 0, 0);
  const double shown = band_shift_at(*b.s, 30);
  ASSERT_GT(shown, 0);
  b.s->hold_overscroll(30);
  std::optional<Overscroll> held = b.s->overscroll.untracked();
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->ret);
  EXPECT_NEAR(rubber_band(held->amount, 400), shown, 1e-6);
  EXPECT_NEAR(band_shift_at(*b.s, 500), shown, 1e-6);  // held: it no longer moves

  // A press on a fling that already hit its end takes over the bounce.
  Box f(1, 300);
  f.release(2, 0);
  f.s->stop_fling(f.box, 190);
  EXPECT_FALSE(f.s->fling.untracked());
  EXPECT_EQ(f.s->offset.untracked(), 300);
  ASSERT_TRUE(f.s->overscroll.untracked());
  EXPECT_EQ(f.s->overscroll.untracked()->side, -1);

  // A press mid-fling settles where it is.
  Box m(0, 3000);
  m.release(2, 0);
  const double x = m.s->offset_at(100);
  m.s->stop_fling(m.box, 100);
  EXPECT_FALSE(m.s->fling.untracked());
  EXPECT_DOUBLE_EQ(m.s->offset.untracked(), x);
}

}  // namespace
}  // namespace ulra
