// A view-tree scroll box moved by drags, wheel steps and reveals.
#include "scroll/box_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "scroll/physics.h"
#include "view/velocity.h"

namespace ulra {
namespace {

struct Box {
  Tree t;
  View box;
  std::shared_ptr<ScrollState> s;
  Box(bool elastic, int32_t feel, double max = 1000, double length = 400, double density = 1) {
    box = t.root_view().child(nullptr);
    t.node(box.slot).placed_height = length;
    t.node(box.slot).placed_width = 300;
    s = ScrollState::make(elastic, false, 0);
    s->max_offset_of = [max] { return std::optional<double>(max); };
    s->viewport_length_of = [length] { return length; };
    scroll_box_hooks(t).scroll_feel = [feel, density] { return ScrollFeel{feel, density}; };
    install_box_input(box, s);
  }
  DragEvent drag(int32_t phase, double y, double from, double time) const {
    DragEvent e;
    e.phase = phase;
    e.y = y;
    e.own_y = from;
    e.time = time;
    return e;
  }
  WheelEvent wheel(double dx, double dy, int32_t flags, double time) const {
    WheelEvent e;
    e.dx = dx;
    e.dy = dy;
    e.flags = flags;
    e.time = time;
    return e;
  }
};

TEST(BoxInput, DragClaimsByDirectionSlopAndEnds) {
  struct Case {
    bool elastic;
    int32_t feel;
    double offset, dx, dy;
    bool claimed;
  } cases[] = {
      {false, 0, 0, 0, 20, false},      // at the start, the finger moves down
      {true, 0, 0, 0, 20, false},       // elastic without overscroll: the same
      {true, 1, 0, 0, 20, true},        // elastic with a rubber band may pull past the start
      {false, 0, 1000, 0, -20, false},  // at the end, the finger moves up
      {false, 0, 500, 0, -8, false},    // exactly the slop of a plain box
      {false, 0, 500, 0, -9, true},
      {true, 0, 500, 0, -6, false},     // elastic slop is 6 for feels 0 and 1
      {true, 2, 500, 0, -7, false},     // and 8 for feel 2
      {false, 0, 500, 12, -10, false},  // more across than along
  };
  for (const Case& c : cases) {
    Box b(c.elastic, c.feel);
    b.s->offset.set(c.offset);
    EXPECT_EQ(drag_claim(*b.s, b.t, c.dx, c.dy), c.claimed)
        << c.elastic << " " << c.feel << " " << c.offset << " " << c.dy;
    EXPECT_EQ(b.s->slop_pending, c.claimed);
  }
  Box refused(false, 0);
  refused.s->offset.set(500);
  scroll_box_hooks(refused.t).drag_permission = [](double, double) { return false; };
  EXPECT_FALSE(drag_claim(*refused.s, refused.t, 0, -50));
}

TEST(BoxInput, TheFirstMoveAfterTheClaimGivesUpTheSlop) {
  Box b(false, 0);
  b.s->offset.set(500);
  box_drag(*b.s, b.box, b.drag(DragEvent::Down, 100, 100, 0));
  ASSERT_TRUE(drag_claim(*b.s, b.t, 0, -20));
  box_drag(*b.s, b.box, b.drag(DragEvent::Move, 80, 100, 10));
  EXPECT_DOUBLE_EQ(b.s->offset.untracked(), 512);  // 20 less the slop of 8
  box_drag(*b.s, b.box, b.drag(DragEvent::Move, 70, 100, 20));
  EXPECT_DOUBLE_EQ(b.s->offset.untracked(), 522);
  EXPECT_TRUE(b.s->dragging.untracked());
  box_drag(*b.s, b.box, b.drag(DragEvent::Cancel, 70, 100, 30));
  EXPECT_FALSE(b.s->dragging.untracked());
}

TEST(BoxInput, AReleaseTakesThePointersVelocityNegatedClampedAndInBoxUnits) {
  Box b(false, 0);
  b.s->offset.set(500);
  auto snap = std::make_shared<VelocitySnapshot>();
  VelocityTracker tr;
  for (int i = 0; i <= 4; ++i) tr.add(i * 5.0, 400 - 100.0 * i);  // -20 px per ms
  *snap = tr.snapshot(20);
  ASSERT_NEAR(snap->velocity(), -20, 1e-6);
  DragEvent up = b.drag(DragEvent::Up, 0, 100, 20);
  up.velocity.y = snap;
  box_drag(*b.s, b.box, up);
  EXPECT_DOUBLE_EQ(b.s->release_velocity, 8);  // clamped to 8 at scale 1
  EXPECT_TRUE(b.s->fling.untracked());
  // The same samples with the finger resting 60 ms before it lifts: no velocity, no fling.
  Box rested(false, 0);
  rested.s->offset.set(500);
  DragEvent late = rested.drag(DragEvent::Up, 0, 100, 80);
  late.velocity.y = std::make_shared<VelocitySnapshot>(tr.snapshot(80));
  box_drag(*rested.s, rested.box, late);
  EXPECT_DOUBLE_EQ(rested.s->release_velocity, 0);
  EXPECT_FALSE(rested.s->fling.untracked());
}

TEST(BoxInput, WheelStepsByFlagsAndAxis) {
  Box b(false, 0);
  EXPECT_FALSE(box_wheel(*b.s, b.box, b.wheel(0, 50, 0x10, 0)));
  EXPECT_EQ(b.s->offset.untracked(), 0);
  EXPECT_TRUE(box_wheel(*b.s, b.box, b.wheel(0, 50, 0, 0)));
  EXPECT_EQ(b.s->offset.untracked(), 50);
  EXPECT_EQ(b.s->last_wheel_scrolled_at, 0);
  EXPECT_FALSE(box_wheel(*b.s, b.box, b.wheel(60, 50, 0, 10)));  // more sideways than down

  auto side = ScrollState::make(false, true, 0);
  side->max_offset_of = [] { return std::optional<double>(100); };
  EXPECT_FALSE(box_wheel(*side, b.box, b.wheel(10, 30, 0, 0)));
  EXPECT_TRUE(box_wheel(*side, b.box, b.wheel(30, 10, 0, 0)));
  EXPECT_EQ(side->offset.untracked(), 30);

  // An elastic box with the ease flag eases instead of jumping.
  Box e(true, 0);
  EXPECT_TRUE(box_wheel(*e.s, e.box, e.wheel(0, 100, 0x20, 0)));
  ASSERT_TRUE(e.s->wheel_ease.untracked());
  EXPECT_EQ(e.s->offset.untracked(), 0);
}

TEST(BoxInput, ANewWheelBurstChecksThePinAgain) {
  Box b(false, 0);
  b.s->offset.set(300);
  b.s->pin.set(300.0);
  b.s->pinned.set(true);
  box_wheel(*b.s, b.box, b.wheel(0, 10, 0, 0));
  EXPECT_EQ(b.s->last_wheel_at, 0);
  b.s->at_pin = true;  // what a check would find at the pin
  box_wheel(*b.s, b.box, b.wheel(0, 10, 0, 150));
  EXPECT_FALSE(b.s->at_pin);  // cleared by the step, not set again: no new burst
  b.s->offset.set(300);
  box_wheel(*b.s, b.box, b.wheel(0, -10, 0, 400));  // a new burst at the pin, moving up
  EXPECT_FALSE(b.s->pinned.untracked());            // checked, found at the pin, unpinned
}

TEST(BoxInput, RevealMovesOnlyWhatLiesOutsideTheBand) {
  Box b(false, 0);
  b.s->offset.set(100);
  EXPECT_EQ(box_reveal(*b.s, b.box, 50, 120), 0);
  EXPECT_EQ(b.s->offset.untracked(), 100);
  EXPECT_EQ(box_reveal(*b.s, b.box, 300, 450), 50);   // its end comes to the band's end
  EXPECT_EQ(box_reveal(*b.s, b.box, 100, 900), 100);  // taller than the band: its start
  EXPECT_EQ(box_reveal(*b.s, b.box, -30, 10), -30);
  b.s->start_inset_of = [] { return 20.0; };
  EXPECT_EQ(box_reveal(*b.s, b.box, 0, 10), -20);

  // The on-screen keyboard hides the bottom of the box.
  Box k(false, 0);
  k.t.set_size(300, 400);
  k.t.node(k.box.slot).placed_height = 400;  // the layout the size ran knows no box rules
  scroll_box_hooks(k.t).keyboard_height = [] { return 100.0; };
  EXPECT_EQ(keyboard_overlap(k.box), 100);
  EXPECT_EQ(box_reveal(*k.s, k.box, 250, 320), 20);
}

TEST(BoxInput, TheEnclosingBoxIsFoundByAxis) {
  Box b(false, 0);
  View inner = b.box.child(nullptr);
  View deeper = inner.child(nullptr);
  EXPECT_EQ(enclosing_scroll(deeper, false), b.s);
  EXPECT_EQ(enclosing_scroll(deeper, true), nullptr);
  auto side = ScrollState::make(false, true, 0);
  install_box_input(inner, side);
  EXPECT_EQ(enclosing_scroll(deeper, true), side);
  EXPECT_EQ(enclosing_scroll(deeper, false), b.s);
}

TEST(ElasticSteps, WheelEasesChainFromWhereTheLastOneStands) {
  Box b(true, 0);
  b.s->offset.set(200);
  ASSERT_TRUE(wheel_ease_by(*b.s, b.box, 0, 100));
  WheelEase e = *b.s->wheel_ease.untracked();
  EXPECT_EQ(e.base, 200);
  EXPECT_EQ(e.distance, 100);
  EXPECT_EQ(e.velocity, 0);
  EXPECT_EQ(e.time_constant, 42);
  auto [p, v] = ease_state_at(100, 0, 20, 42);
  ASSERT_TRUE(wheel_ease_by(*b.s, b.box, 20, 100));
  WheelEase f = *b.s->wheel_ease.untracked();
  EXPECT_DOUBLE_EQ(f.base, 200 + p);
  EXPECT_DOUBLE_EQ(f.distance, 100 + (100 - p));
  EXPECT_DOUBLE_EQ(f.velocity, v);
  EXPECT_EQ(f.start_time, 20);

  Box end(true, 0);
  end.s->offset.set(1000);
  EXPECT_FALSE(wheel_ease_by(*end.s, end.box, 0, 50));
  EXPECT_FALSE(end.s->wheel_ease.untracked());
}

TEST(ElasticSteps, SnappedEasesEndWhenThePictureStopsChanging) {
  Box b(true, 0);
  b.s->content_slot = b.box.child(nullptr).slot;
  const double plain = snapped_settle_time(*b.s, 0, 100, 0);
  EXPECT_EQ(plain, ease_settle_time(100, 0, 42));  // no pixel grid: the ease's own time
  b.t.pixel_scale = 1;
  const double snapped = snapped_settle_time(*b.s, 0, 100, 0);
  EXPECT_LT(snapped, plain);
  // From the answer on the shown offset no longer changes; just before it, it does.
  auto shown = [](double u) { return std::floor(-ease_toward(100, 0, u, 42) + 0.5); };
  EXPECT_EQ(shown(snapped), shown(plain));
  EXPECT_NE(shown(snapped - 0.01), shown(plain));
}

TEST(ElasticSteps, DragsPastAnEndHoldAnOverscrollByFeel) {
  struct Case {
    int32_t feel;
    double length, density, start, drag;
    int32_t side;
    double amount;
  } cases[] = {
      {1, 400, 1, 0, -30, 1, 30},      // 30 past the start, a rubber band holds the raw pull
      {2, 600, 1, 1000, 60, -1, 0.1},  // 60 past the end of 600: a tenth
      {1, 400, 1, 0, -0.3, 0, 0},      // under half a device pixel
      {1, 400, 2, 0, -0.3, 1, 0.3},    // over half a device pixel at density 2
      {0, 400, 1, 0, -30, 0, 0},       // no overscroll: only clamped
  };
  for (const Case& c : cases) {
    Box b(true, c.feel, 1000, c.length, c.density);
    b.s->offset.set(c.start);
    drag_by(*b.s, b.box, 0, c.drag);
    std::optional<Overscroll> o = b.s->overscroll.untracked();
    if (c.side == 0) {
      EXPECT_FALSE(o) << c.feel << " " << c.drag;
      continue;
    }
    ASSERT_TRUE(o) << c.feel << " " << c.drag;
    EXPECT_EQ(o->side, c.side);
    EXPECT_NEAR(o->amount, c.amount, 1e-12);
    EXPECT_EQ(b.s->offset.untracked(), c.start);
  }
  EXPECT_NEAR(rubber_band(30, 400), 15.8, 0.1);

  // Pulling back eats the overscroll first; the content stays.
  Box back(true, 1);
  drag_by(*back.s, back.box, 0, -30);
  drag_by(*back.s, back.box, 1, 10);
  EXPECT_EQ(back.s->overscroll.untracked()->amount, 20);
  EXPECT_EQ(back.s->offset.untracked(), 0);
  drag_by(*back.s, back.box, 2, 25);  // the rest of the pull moves the content
  EXPECT_FALSE(back.s->overscroll.untracked());
  EXPECT_EQ(back.s->offset.untracked(), 5);

  // Feel 2 never holds more than the whole length.
  Box far(true, 2, 1000, 600);
  far.s->offset.set(1000);
  for (int i = 0; i < 20; ++i) drag_by(*far.s, far.box, i, 200);
  EXPECT_EQ(far.s->overscroll.untracked()->amount, 1);
  EXPECT_EQ(drag_slop_of(2), 8);
  EXPECT_EQ(drag_slop_of(1), 6);
  EXPECT_EQ(ease_toward_opt(100, 0, 30), ease_toward(100, 0, 30, 42));
}

}  // namespace
}  // namespace ulra
