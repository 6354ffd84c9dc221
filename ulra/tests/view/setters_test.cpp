// Paint and placing setters of the view core: scale, over, alpha, modal, padding, clips.
#include <gtest/gtest.h>

#include "signals/signal.h"
#include "view/binding.h"
#include "view/tree.h"

namespace ulra {
namespace {

struct One {
  Tree t;
  View v;
  One() {
    v = t.root_view().child(nullptr);
    t.set_size(200, 100, 0.0);
  }
  Node& n() { return t.node(v.slot); }
};

TEST(CoreSetters, ScaleKeepsItsLargestDepartureUntilBoundAgain) {
  One o;
  Signal<double> s(1.2);
  set_scale_at(o.v, Live<double>([&] { return s.get(); }));
  s.set(0.9);
  o.t.frame(0);
  EXPECT_DOUBLE_EQ(o.n().paint.scale, 0.9);
  EXPECT_NEAR(o.n().paint.scale_spread, 0.2, 1e-12);
  set_scale_at(o.v, 1.0);
  EXPECT_EQ(o.n().paint.scale_spread, 0);
}

TEST(CoreSetters, OverFillsOrHangsAndComesBack) {
  One o;
  set_over(o.v, true, 1);
  LayoutStyle& s = o.n().layout.style;
  EXPECT_EQ(s.position, 1);
  EXPECT_EQ(s.inset_left, points(0));
  EXPECT_EQ(s.inset_top, points(0));
  EXPECT_EQ(s.inset_right, points(0));
  EXPECT_EQ(s.inset_bottom, undefined_length());
  set_over(o.v, false);
  EXPECT_EQ(s.position, 0);
  EXPECT_EQ(s.inset_left, undefined_length());
  EXPECT_EQ(s.inset_top, undefined_length());
  std::array<std::optional<double>, 4> sides{4.0, std::nullopt, std::nullopt, 6.0};
  set_over(o.v, true, 0, sides);
  EXPECT_EQ(s.inset_left, points(4));
  EXPECT_EQ(s.inset_top, undefined_length());
  EXPECT_EQ(s.inset_bottom, points(6));
}

TEST(CoreSetters, AnAlphaThatReadsTheClockIsMarked) {
  One o;
  set_alpha(o.v, Live<double>([&] {
              (void)o.t.time_tick();
              return 0.0;
            }));
  EXPECT_TRUE(o.n().alpha_follows_clock);
  set_alpha(o.v, 1.0);
  EXPECT_FALSE(o.n().alpha_follows_clock);
}

TEST(CoreSetters, ModalTwiceIsListedOnceAndPaddingAllSetsFourSides) {
  One o;
  set_modal(o.v, true);
  set_modal(o.v, true);
  EXPECT_EQ(std::count(o.t.modal_roots.begin(), o.t.modal_roots.end(), o.v.slot), 1);
  set_modal(o.v, false);
  EXPECT_TRUE(o.t.modal_roots.empty());
  set_padding_all(o.v, 8.0);
  const LayoutStyle& s = o.n().layout.style;
  for (const StyleLength& l : {s.padding_left, s.padding_top, s.padding_right, s.padding_bottom})
    EXPECT_EQ(l, points(8));
}

TEST(CoreSetters, PressesOffDropsThePressTargetInside) {
  One o;
  View inner = o.v.child(nullptr);
  o.t.press_target = inner.id();
  set_presses(o.v, false);
  EXPECT_EQ(o.t.press_target, NodeId{});
  EXPECT_TRUE(o.n().refuses_presses);
}

}  // namespace
}  // namespace ulra
