// The view tree's overlay scroll bar: thumb geometry on its track, the corner a rounded
// clipping parent keeps free, the fade in, hold and out, and the thumb's drag.
#include "scroll/view_bars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "view/tree_hooks.h"

namespace ulra {
namespace {

BarLook linear_look() {
  BarLook look = default_bar_look();
  look.shown = [] { return true; };
  look.easing = [](double x) { return std::clamp(x, 0.0, 1.0); };
  return look;
}

TEST(ViewBars, ThumbGeometryOnItsTrack) {
  const BarLook look = default_bar_look();
  struct Case {
    double box, max_offset, offset;
    std::pair<double, double> corners;
    double length, position, ratio;
  } cases[] = {
      // 300 px over 1200: usable 300, length max(28, 75) - 4 = 71, travel 225, ratio 4.
      {300, 900, 0, {0, 0}, 71, 2, 4},
      {300, 900, 450, {0, 0}, 71, 114.5, 4},
      {300, 900, 900, {0, 0}, 71, 227, 4},
      {300, 900, 5000, {0, 0}, 71, 227, 4},  // clamped to the end
      // Barely longer than the box: the thumb is the track less its margins, never more.
      {300, 2, 0, {0, 0}, 294.013, 2, 1.0066},
      // A 12 px top-right corner with no gap: the track starts 12 px lower.
      {300, 900, 0, {12, 0}, 68, 14, 900 / 216.0},
  };
  for (const Case& c : cases) {
    TrackInputs in;
    in.outer = {{200, c.box}};
    in.max_offset = c.max_offset;
    in.corners = c.corners;
    const ThumbGeometry g = measure_track(look, in).thumb_at(look, c.offset);
    EXPECT_NEAR(g.length, c.length, 0.01) << c.max_offset << " " << c.offset;
    EXPECT_NEAR(g.position, c.position, 0.01) << c.max_offset << " " << c.offset;
    EXPECT_NEAR(g.ratio, c.ratio, 0.01) << c.max_offset << " " << c.offset;
    EXPECT_LE(g.position + g.length, c.box);
  }
  // Not laid out yet: no track, no thumb.
  TrackInputs unknown;
  unknown.max_offset = 900;
  EXPECT_EQ(measure_track(look, unknown).thumb_at(look, 0).length, 0);
  // A horizontal track keeps its floor inset at both ends, at most half the width less a
  // thumb.
  TrackInputs wide;
  wide.axis = 1;
  wide.outer = {{300, 20}};
  wide.max_offset = 900;
  wide.floor = 200;
  EXPECT_EQ(measure_track(look, wide).inset, 300 * 0.5 - 28);
}

TEST(ViewBars, ARoundedClippingParentKeepsItsCornerFree) {
  Tree t;
  View frame = t.root_view().child(nullptr);
  View box = frame.child(nullptr);
  Node& f = t.node(frame.slot);
  f.clips = true;
  f.paint.radius = 12;
  f.layout.width = 300;
  f.layout.height = 400;
  t.node(box.slot).layout.width = 300;
  t.node(box.slot).layout.height = 400;
  auto [start, end] = corner_insets(box, 0);
  EXPECT_EQ(start, 12);
  EXPECT_EQ(end, 12);
  // A gap on the right wider than the radius: the corner never meets the track.
  t.node(box.slot).layout.width = 280;
  EXPECT_EQ(corner_insets(box, 0), (std::pair<double, double>{0, 0}));
  // Inside content moved at paint time: nothing is kept free.
  t.node(box.slot).layout.width = 300;
  View inner = box.child(nullptr);
  t.node(inner.slot).layout.width = 300;
  t.node(inner.slot).layout.height = 400;
  set_scroll_mover(t, box.slot, frame.slot, [](double) { return Point{}; });
  EXPECT_EQ(corner_insets(inner, 0), (std::pair<double, double>{0, 0}));
}

struct Bar {
  Tree t;
  View box;
  BarLook look = linear_look();
  std::shared_ptr<ViewBarFade> fade = ViewBarFade::make(nullptr);
  Bar() { box = t.root_view().child(nullptr); }
  void at(double time) { t.advance_to(time); }
};

TEST(ViewBars, ScrollStepsHoldTheBarAndItFadesAfterTheLast) {
  Bar b;
  b.fade->note_activity(b.look, b.box, 0, true, false);
  EXPECT_EQ(b.fade->phase.untracked(), 1);
  b.at(200);
  EXPECT_EQ(b.fade->phase.untracked(), 2);
  // A step every 100 ms while shown and still: only the last-activity time moves.
  for (double t = 300; t <= 1000; t += 100) {
    b.at(t);
    b.fade->note_activity(b.look, b.box, t, true, true);
    EXPECT_EQ(b.fade->phase.untracked(), 2);
  }
  b.at(1899);
  EXPECT_EQ(b.fade->phase.untracked(), 2);
  b.at(1900);
  EXPECT_EQ(b.fade->phase.untracked(), 3);
  EXPECT_NEAR(b.fade->opacity_at(b.look, 2000), 0.5, 1e-9);
  b.at(2100);
  EXPECT_EQ(b.fade->phase.untracked(), 0);
  EXPECT_EQ(b.fade->opacity_at(b.look, 2100), 0);
}

TEST(ViewBars, ThePointerBringsTheBarBackFromWhereItIsAndHoldsIt) {
  Bar b;
  b.fade->note_activity(b.look, b.box, 0, true, false);
  b.at(200);
  // Fading out since 900: at 1020 it stands at 0.4, and the fade-in starts there.
  b.at(1020);
  ASSERT_EQ(b.fade->phase.untracked(), 3);
  EXPECT_NEAR(b.fade->opacity_at(b.look, 1020), 0.4, 1e-9);
  b.fade->note_activity(b.look, b.box, 1020, false, false);
  b.fade->hovered.set(true);
  b.fade->refresh(b.look, b.box);
  EXPECT_NEAR(b.fade->shown_from.untracked(), 0.4, 1e-9);
  EXPECT_EQ(b.fade->phase.untracked(), 1);
  EXPECT_NEAR(b.fade->opacity_at(b.look, 1120), 0.7, 1e-9);
  b.at(5000);  // held while hovered: no wake-up ends it
  EXPECT_EQ(b.fade->phase.untracked(), 2);
  // Leaving: 900 ms more, then 200 ms of fading.
  b.fade->hovered.set(false);
  b.fade->left_at.set(5000);
  b.fade->refresh(b.look, b.box);
  b.at(5899);
  EXPECT_EQ(b.fade->phase.untracked(), 2);
  b.at(5900);
  EXPECT_EQ(b.fade->phase.untracked(), 3);
  b.at(6100);
  EXPECT_EQ(b.fade->phase.untracked(), 0);
}

TEST(ViewBars, DraggingTheThumbScrollsByTheRatioInWindowUnits) {
  Bar b;
  auto s = ScrollState::make(false, false, 0);
  s->max_offset_of = [] { return std::optional<double>(900); };
  TrackInputs in;
  in.outer = {{200, 300}};
  in.max_offset = 900;
  const TrackMetrics m = measure_track(b.look, in);
  ASSERT_NEAR(m.thumb_at(b.look, 0).ratio, 4, 1e-9);
  double last = 0;
  thumb_drag_step(*b.fade, b.look, b.box, *s, m, 0, 0, 100, last, 2);
  EXPECT_TRUE(b.fade->dragging.untracked());
  thumb_drag_step(*b.fade, b.look, b.box, *s, m, 1, 10, 110, last, 2);
  EXPECT_DOUBLE_EQ(s->offset.untracked(), 20);  // 10 px at scale 2 with ratio 4
  EXPECT_DOUBLE_EQ(thumb_displacement(m, b.look, *s, 10), 20 / 4.0);
  thumb_drag_step(*b.fade, b.look, b.box, *s, m, 2, 20, 110, last, 2);
  EXPECT_FALSE(b.fade->dragging.untracked());
  EXPECT_EQ(b.fade->released_at.untracked(), 20);
}

}  // namespace
}  // namespace ulra
